// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_TESTING_DISTRIBUTORPROCESS_H
#define CORVANE_TESTING_DISTRIBUTORPROCESS_H

#include <QtCore/QObject>
#include <QtCore/QProcess>
#include <QtCore/QStringList>

#include <memory>

namespace Corvane::Testing {

// corvane-loopback-distributor as a separate process on the test's bus, with
// XDG_DATA_HOME in a directory of the test's own, and everything it logs.
class DistributorProcess : public QObject
{
    Q_OBJECT

public:
    explicit DistributorProcess(const QString &dataHome, QObject *parent = nullptr);
    ~DistributorProcess() override;

    static QString program();
    QProcessEnvironment environment() const;
    // For the next start() or run(): a variable of its environment.
    void setEnvironmentVariable(const QString &name, const QString &value) { m_extra.insert(name, value); }
    QString registrationsPath() const;

    // Starts it and waits until it serves its name and listens; false when it
    // ended first (its one-line error is then in log(), which holds this run's
    // lines only).
    bool start(const QStringList &arguments = {});
    // SIGTERM, as a user's Ctrl-C; the exit code, or -1 when it did not end
    // normally.
    int stop();
    // SIGKILL, as a crash or an OOM kill would end it; true once it ended.
    bool kill();
    bool isRunning() const;
    // After it ended: its exit code, -1 for a crash.
    int exitCode() const;
    quint16 port() const { return m_port; }

    QString log() const { return QString::fromUtf8(m_log); }
    bool logShows(const QString &text) const { return log().contains(text); }
    int logCount(const QString &text) const { return int(log().count(text)); }
    void clearLog() { m_log.clear(); }

    // Runs it to its end with these arguments (--list, --help, a failing
    // start); stdout in `output`, stderr in `error`.
    int run(const QStringList &arguments, QByteArray *output, QByteArray *error) const;

private:
    QString m_dataHome;
    QProcessEnvironment m_extra;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_log;
    quint16 m_port = 0;
};

} // namespace Corvane::Testing

#endif
