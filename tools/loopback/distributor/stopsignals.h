// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_LOOPBACK_STOPSIGNALS_H
#define CORVANE_LOOPBACK_STOPSIGNALS_H

#include <QtCore/QObject>

class QSocketNotifier;

namespace Corvane::Loopback {

// SIGINT and SIGTERM as a Qt signal, through a signalfd: block() must run
// before any thread starts, so that every thread leaves them to the fd.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    static void block();

    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    bool isValid() const { return m_fd >= 0; }

Q_SIGNALS:
    void received(int signalNumber);

private:
    void read();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;

    Q_DISABLE_COPY(StopSignals)
};

} // namespace Corvane::Loopback

#endif
