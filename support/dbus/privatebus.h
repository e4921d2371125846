// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_PRIVATEBUS_H
#define CORVANE_PRIVATEBUS_H

#include <QtCore/QString>

#include <sys/types.h>

#include <memory>

class QTemporaryDir;

namespace Corvane::Testing {

// A session bus of the test's own: a dbus-daemon started from a generated
// configuration that listens on a socket in a temporary directory and
// activates services from a directory the test fills. Construct it before the
// QCoreApplication: it points DBUS_SESSION_BUS_ADDRESS at itself, so nothing
// in the process reaches the machine's own session bus. The daemon dies with
// this object, and also when the test process dies (PR_SET_PDEATHSIG).
class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();

    // False, with errorString(), when the daemon could not be started; the
    // test must not run then.
    bool isRunning() const;
    QString errorString() const;

    QString address() const;
    // Where `.service` files for D-Bus activation go; the daemon rereads it
    // when its contents change.
    QString serviceDirectory() const;

    // For fault tests: the daemon dies now (SIGKILL) and is reaped.
    void kill();

    // The bus of the running test, set while a PrivateBus exists.
    static PrivateBus *instance();

private:
    bool start();
    bool writeConfiguration(const QString &path);

    std::unique_ptr<QTemporaryDir> m_directory;
    QString m_address;
    QString m_error;
    pid_t m_daemon = -1;

    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;
};

} // namespace Corvane::Testing

#endif
