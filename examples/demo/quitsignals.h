// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANEDEMO_QUITSIGNALS_H
#define CORVANEDEMO_QUITSIGNALS_H

#include <QtCore/QObject>

class QSocketNotifier;

namespace CorvaneDemo {

// Turns SIGINT and SIGTERM into a Qt signal on the thread that created the
// object. A signal handler may do almost nothing, so it only writes the
// signal number into a pipe that a QSocketNotifier watches.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

    bool isValid() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;

    Q_DISABLE_COPY(QuitSignals)
};

} // namespace CorvaneDemo

#endif
