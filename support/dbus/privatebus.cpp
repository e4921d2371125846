// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "privatebus.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Corvane::Testing {

namespace {

PrivateBus *currentBus = nullptr;

constexpr int addressTimeoutMs = 10000;

// Reads the line --print-address writes, up to the deadline; empty when the
// daemon exits first or says nothing in time.
QByteArray readAddressLine(int fd)
{
    QByteArray line;
    QDeadlineTimer deadline(addressTimeoutMs);
    while (!line.endsWith('\n')) {
        pollfd waitFor{fd, POLLIN, 0};
        const int ready = ::poll(&waitFor, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return {};
        char buffer[256];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return {};
        line.append(buffer, got);
    }
    return line.trimmed();
}

} // namespace

PrivateBus::PrivateBus()
    : m_directory(std::make_unique<QTemporaryDir>())
{
    // The machine's buses are made unreachable before anything can connect:
    // no address to them is left in the environment, and libdbus's fallback
    // ($XDG_RUNTIME_DIR/bus) points into the temporary directory.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DBUS_STARTER_ADDRESS");
    qunsetenv("DBUS_STARTER_BUS_TYPE");
    if (!m_directory->isValid()) {
        m_error = QStringLiteral("cannot create a temporary directory: %1").arg(m_directory->errorString());
        return;
    }
    const QString runtime = m_directory->filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS",
            "unix:path=" + QFile::encodeName(m_directory->filePath(QStringLiteral("no-system-bus"))));

    if (start()) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        currentBus = this;
    }
}

PrivateBus::~PrivateBus()
{
    kill();
    if (currentBus == this)
        currentBus = nullptr;
}

bool PrivateBus::isRunning() const
{
    return m_daemon > 0;
}

QString PrivateBus::errorString() const
{
    return m_error;
}

QString PrivateBus::address() const
{
    return m_address;
}

QString PrivateBus::serviceDirectory() const
{
    return m_directory->filePath(QStringLiteral("services"));
}

PrivateBus *PrivateBus::instance()
{
    return currentBus;
}

void PrivateBus::kill()
{
    if (m_daemon <= 0)
        return;
    ::kill(m_daemon, SIGKILL);
    while (::waitpid(m_daemon, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_daemon = -1;
}

bool PrivateBus::writeConfiguration(const QString &path)
{
    const QString socket = m_directory->filePath(QStringLiteral("bus"));
    // A session bus that lets every connection own any name and talk to any
    // other: the test's processes are its only clients. Bursts of calls in
    // fault tests and benchmarks keep more replies pending than the default
    // 128; the limit is the one Debian's session bus sets.
    const QString configuration = QStringLiteral(
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        "  <listen>unix:path=%1</listen>\n"
        "  <auth>EXTERNAL</auth>\n"
        "  <servicedir>%2</servicedir>\n"
        "  <limit name=\"max_replies_per_connection\">50000</limit>\n"
        "  <policy context=\"default\">\n"
        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n"
        "    <allow own=\"*\"/>\n"
        "  </policy>\n"
        "</busconfig>\n")
                                        .arg(socket.toHtmlEscaped(), serviceDirectory().toHtmlEscaped());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(configuration.toUtf8()) < 0 || !file.flush()) {
        m_error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool PrivateBus::start()
{
    if (!QDir().mkpath(serviceDirectory())) {
        m_error = QStringLiteral("cannot create %1").arg(serviceDirectory());
        return false;
    }
    const QString configPath = m_directory->filePath(QStringLiteral("bus.conf"));
    if (!writeConfiguration(configPath))
        return false;

    const QByteArray program = QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")));
    if (program.isEmpty()) {
        m_error = QStringLiteral("no dbus-daemon on PATH (Debian's package dbus-daemon)");
        return false;
    }
    int addressPipe[2];
    if (::pipe2(addressPipe, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Everything the child needs is prepared before fork(): between fork and
    // exec only async-signal-safe calls are allowed.
    const QByteArray configArgument = "--config-file=" + QFile::encodeName(configPath);
    const QByteArray printArgument = "--print-address=" + QByteArray::number(addressPipe[1]);
    char *const arguments[] = {const_cast<char *>(program.constData()), const_cast<char *>(configArgument.constData()),
                               const_cast<char *>(printArgument.constData()), const_cast<char *>("--nofork"),
                               const_cast<char *>("--nopidfile"), nullptr};
    const pid_t parent = ::getpid();

    const pid_t child = ::fork();
    if (child < 0) {
        m_error = QStringLiteral("fork: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(addressPipe[0]);
        ::close(addressPipe[1]);
        return false;
    }
    if (child == 0) {
        // The daemon must not outlive a test that crashes or is killed.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(127);
        ::fcntl(addressPipe[1], F_SETFD, 0);
        ::execv(program.constData(), arguments);
        ::_exit(127);
    }
    ::close(addressPipe[1]);
    m_daemon = child;

    const QByteArray address = readAddressLine(addressPipe[0]);
    ::close(addressPipe[0]);
    if (address.isEmpty()) {
        m_error = QStringLiteral("%1 gave no address (its own errors are above)").arg(QFile::decodeName(program));
        kill();
        return false;
    }
    m_address = QString::fromUtf8(address);
    return true;
}

} // namespace Corvane::Testing
