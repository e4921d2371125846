// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_TESTAPPLICATION_H
#define CORVANE_TESTAPPLICATION_H

#include <QObject>
#include <QProcess>
#include <QStringList>

namespace Corvane::Testing {

// Runs the test application (tests/dbus/testapp) and reads its lines:
// "state Registered", "endpoint https://...", "message <base64>", the
// library's "debug ..." and "warning ..." lines, "exit <state>" at its end.
class TestApplication : public QObject
{
    Q_OBJECT

public:
    explicit TestApplication(QObject *parent = nullptr);
    ~TestApplication() override;

    // Starts it with these arguments; environment entries ("NAME=value")
    // are added to the test's own. Debug lines of the library are on.
    bool start(const QStringList &arguments, const QStringList &environment = {});
    // Writes one command line to its stdin.
    void send(const QByteArray &command);
    // Ends it with "quit" and waits; kills it when it does not end.
    void stop();
    bool waitForFinished();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }

    // Every line so far (reading what has come).
    QStringList lines();
    // Waits until a line is exactly this one; true when it came.
    bool waitForLine(const QString &line);
    // Waits for the first line after skipping `skip` that starts with prefix
    // and returns the rest of it; a null string when none came.
    QString waitForLineStartingWith(const QString &prefix, int skip = 0);
    // Lines from `from` on that start with prefix.
    QStringList linesStartingWith(const QString &prefix, int from = 0);

    static QString program();

private:
    void readLines();

    QProcess m_process;
    QStringList m_lines;
    QByteArray m_partial;
};

} // namespace Corvane::Testing

#endif
