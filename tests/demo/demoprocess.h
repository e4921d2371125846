// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_TESTS_DEMOPROCESS_H
#define CORVANE_TESTS_DEMOPROCESS_H

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QProcess>
#include <QtCore/QString>

namespace Corvane::Testing {

// The demo gives up after 15 s by itself; this is the tests' outer bound.
constexpr int demoProcessTimeout = 30000; // ms

// The subscription line corvane-demo prints.
struct DemoSubscription
{
    QString endpoint;
    QString token; // the endpoint's token
    QByteArray p256dh;
    QByteArray auth;
};

QString base64Url(const QByteArray &bytes);
// Empty endpoint when the line is not a subscription.
DemoSubscription parseSubscription(const QByteArray &line);
// What a Web Push sender needs: an endpoint on the loopback push endpoint
// with an unguessable token, a P-256 point and a 16-byte secret.
bool isSubscription(const DemoSubscription &subscription);
// Whether the output of --self-test is the subscription and then one
// "<title>: passed (<reason>)" line per step, in order.
bool isPassedSelfTest(const QList<QByteArray> &output);

// One run of corvane-demo with HOME in the given directory, so that the
// stored state is the test's own; its output is collected as it comes, so a
// run that keeps going (--listen) can be read while it does.
class DemoProcess
{
public:
    explicit DemoProcess(const QString &home);

    // For the next start(): sets a variable of the program's environment.
    void setEnvironmentVariable(const QString &name, const QString &value);
    void start(const QStringList &arguments);
    // Exit code of a run to its end; -1 when it crashed or did not end in time.
    int finish();

    QList<QByteArray> outputLines() const;
    QByteArray errors();
    qint64 processId() const { return m_process.processId(); }

private:
    QProcess m_process;
    QByteArray m_output;
    QByteArray m_errors;
};

} // namespace Corvane::Testing

#endif
