// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "distributorprocess.h"

#include <QtCore/QRegularExpression>
#include <QtTest/QTest>

#include <signal.h>

using namespace Qt::StringLiterals;

namespace Corvane::Testing {

namespace {

// Outer bounds only; the processes are awaited as conditions.
constexpr int startTimeout = 20000;
// Long enough for an orderly shutdown; the SIGKILL paths use it too, though they normally end at
// once.
constexpr int endTimeout = 15000;

} // namespace

DistributorProcess::DistributorProcess(const QString &dataHome, QObject *parent)
    : QObject(parent)
    , m_dataHome(dataHome)
{
}

// Ends a process that is still up with SIGKILL, so it gets no chance to shut down in order; a test
// that needs a clean end calls stop() first.
DistributorProcess::~DistributorProcess()
{
    if (isRunning()) {
        m_process->kill();
        m_process->waitForFinished(endTimeout);
    }
}

QString DistributorProcess::program()
{
    return QStringLiteral(CORVANE_LOOPBACK_DISTRIBUTOR);
}

// Later entries win: the test's data directory replaces an inherited one, and the extra variables
// go in last, so they can replace either. They stay set for later starts. A QT_MESSAGE_PATTERN
// from the caller would reshape Qt's log lines, which the tests match as text.
QProcessEnvironment DistributorProcess::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_DATA_HOME"_s, m_dataHome);
    environment.remove(u"QT_MESSAGE_PATTERN"_s);
    for (const QString &name : m_extra.keys())
        environment.insert(name, m_extra.value(name));
    return environment;
}

// Holds for a start without --name; a named distributor keeps its store in another directory.
QString DistributorProcess::registrationsPath() const
{
    return m_dataHome + u"/corvane-loopback-distributor/registrations.sqlite"_s;
}

bool DistributorProcess::start(const QStringList &arguments)
{
    if (isRunning())
        return false;
    // The log is this run's: a line of an earlier one must not pass for it.
    m_log.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(environment());
    // Bytes are collected raw and decoded by log() as a whole, so a character split between two
    // reads comes out intact. The handler needs a running event loop, which qWaitFor below
    // provides.
    connect(m_process.get(), &QProcess::readyReadStandardError, this,
            [this] { m_log += m_process->readAllStandardError(); });
    m_process->start(program(), arguments);
    static const QRegularExpression ready(
        u"serving org\\.unifiedpush\\.Distributor\\.[A-Za-z0-9_.-]+, push endpoint on 127\\.0\\.0\\.1:(\\d+)"_s);
    QRegularExpressionMatch match;
    [[maybe_unused]] const bool ended = QTest::qWaitFor([&] {
        match = ready.match(log());
        return match.hasMatch() || m_process->state() == QProcess::NotRunning;
    }, startTimeout);
    if (!match.hasMatch()) {
        m_process->waitForFinished(endTimeout);
        m_log += m_process->readAllStandardError();
        return false;
    }
    // Set on success alone: after a failed start port() still gives the former run's port, or 0.
    m_port = quint16(match.captured(1).toUInt());
    return true;
}

int DistributorProcess::stop()
{
    if (!isRunning())
        return -1;
    ::kill(pid_t(m_process->processId()), SIGTERM);
    if (!m_process->waitForFinished(endTimeout))
        return -1;
    // Takes what the read handler has not taken yet, such as the last line written before the
    // exit.
    m_log += m_process->readAllStandardError();
    return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
}

bool DistributorProcess::kill()
{
    if (!isRunning())
        return false;
    ::kill(pid_t(m_process->processId()), SIGKILL);
    const bool ended = m_process->waitForFinished(endTimeout);
    m_log += m_process->readAllStandardError();
    return ended;
}

bool DistributorProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

int DistributorProcess::exitCode() const
{
    if (!m_process || isRunning() || m_process->exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process->exitCode();
}

// Uses a QProcess of its own, so it works beside a started distributor and leaves log() alone.
// Both pointers must be valid; after a timeout or a program that could not start they are left
// unwritten and the result is -1.
int DistributorProcess::run(const QStringList &arguments, QByteArray *output, QByteArray *error) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program(), arguments);
    if (!process.waitForFinished(startTimeout)) {
        process.kill();
        process.waitForFinished(endTimeout);
        return -1;
    }
    *output = process.readAllStandardOutput();
    *error = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace Corvane::Testing
