// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "testapplication.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>

#include <csignal>
#include <sys/prctl.h>

namespace Corvane::Testing {

namespace {

// Generous deadlines, for a loaded machine and the sanitizers.
constexpr int waitMs = 20000;

} // namespace

TestApplication::TestApplication(QObject *parent)
    : QObject(parent)
{
    m_process.setProgram(program());
    // Standard error goes straight to the test's own; only standard output is kept for the line
    // functions.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Runs in the child before exec. Linux ties this signal to the thread that started the child,
    // so that thread must outlive the application.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

TestApplication::~TestApplication()
{
    if (isRunning()) {
        m_process.kill();
        m_process.waitForFinished(waitMs);
    }
}

QString TestApplication::program()
{
    return QStringLiteral(CORVANE_TEST_APPLICATION);
}

bool TestApplication::start(const QStringList &arguments, const QStringList &environment)
{
    // Taken at each start, so it includes what the test has set by then, such as the private bus
    // address.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Inserted before the caller's entries, so that one of the same name can replace it.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("org.quarn.corvane.client.debug=true"));
    for (const QString &entry : environment) {
        // Splits at the first '=' so that values may contain more: "A=b=c" sets A to "b=c".
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        env.insert(entry.left(equals), entry.mid(equals + 1));
    }
    m_process.setProcessEnvironment(env);
    m_process.setArguments(arguments);
    // Lines of an earlier run are dropped; otherwise its "pid " line would satisfy the wait below.
    m_lines.clear();
    m_partial.clear();
    m_process.start();
    return m_process.waitForStarted(waitMs) && !waitForLineStartingWith(QStringLiteral("pid ")).isNull();
}

void TestApplication::send(const QByteArray &command)
{
    m_process.write(command + '\n');
    // Pushes the buffered bytes out now, without needing an event loop.
    m_process.waitForBytesWritten(waitMs);
}

void TestApplication::stop()
{
    if (!isRunning())
        return;
    send("quit");
    if (!waitForFinished())
        m_process.kill();
    m_process.waitForFinished(waitMs);
}

bool TestApplication::waitForFinished()
{
    // The state comes first because QProcess::waitForFinished() returns false for a process that
    // has already ended.
    const bool finished = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(waitMs);
    readLines();
    return finished;
}

// Decodes complete lines only, so a UTF-8 character split between two reads stays intact. After
// "state Reg" and then "istered\npi", m_lines gains "state Registered" and "pi" waits in
// m_partial.
void TestApplication::readLines()
{
    m_partial += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        m_lines.append(QString::fromUtf8(m_partial.left(end)));
        m_partial.remove(0, end + 1);
    }
}

QStringList TestApplication::lines()
{
    readLines();
    return m_lines;
}

// `from` is an index into all lines, not into the matches: pass an earlier lines().size() to see
// just what came since.
QStringList TestApplication::linesStartingWith(const QString &prefix, int from)
{
    readLines();
    QStringList found;
    for (qsizetype i = from; i < m_lines.size(); ++i) {
        if (m_lines.at(i).startsWith(prefix))
            found.append(m_lines.at(i).mid(prefix.size()));
    }
    return found;
}

// Searches from the first line of the run, so a line that came before the call counts too. With
// skip 1 the second match is returned.
QString TestApplication::waitForLineStartingWith(const QString &prefix, int skip)
{
    QDeadlineTimer deadline(waitMs);
    qsizetype checked = 0;
    int skipped = 0;
    for (;;) {
        readLines();
        for (; checked < m_lines.size(); ++checked) {
            if (m_lines.at(checked).startsWith(prefix) && skipped++ == skip)
                return m_lines.at(checked).mid(prefix.size());
        }
        // Tested after reading, so the last lines of a process that has ended are still searched.
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return {};
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
}

bool TestApplication::waitForLine(const QString &line)
{
    QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (lines().contains(line))
            return true;
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
}

} // namespace Corvane::Testing
