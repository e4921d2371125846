// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "stopsignals.h"

#include <QtCore/QSocketNotifier>

#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace Corvane::Loopback {

namespace {

// Turns SIGINT and SIGTERM into received(): block() and the signalfd are built from this one set,
// so what is held back from normal delivery is just what read() reports.
sigset_t stopSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

void StopSignals::block()
{
    const sigset_t set = stopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::StopSignals(QObject *parent)
    : QObject(parent)
{
    const sigset_t set = stopSet();
    m_fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::read);
}

StopSignals::~StopSignals()
{
    // The notifier watches m_fd, so it goes before the descriptor is closed.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

void StopSignals::read()
{
    // The fd is non-blocking: once no signal is pending, the read fails and ends the loop.
    signalfd_siginfo info;
    while (::read(m_fd, &info, sizeof info) == sizeof info)
        Q_EMIT received(int(info.ssi_signo));
}

} // namespace Corvane::Loopback
