// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_BUSWATCH_H
#define CORVANE_BUSWATCH_H

#include <QObject>
#include <QTimer>

// When the session bus goes away, writes "disconnected" and ends the
// application some seconds later: long enough for a test to see what the
// connector does next, and an application the bus started has no one else
// to end it.
class BusWatch : public QObject
{
    Q_OBJECT

public:
    explicit BusWatch(QObject *parent = nullptr);

private Q_SLOTS:
    void disconnected();

private:
    QTimer m_lastWords;
};

#endif
