// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "dbuscontrol.h"

#include "testdistributor.h"

#include <QtTest/QTest>

namespace Corvane::Testing {

namespace {

// Drives the test distributor program for the QML tests and turns the calls it recorded into text
// lines. Answers to a registration go out as distributor calls to m_applicationBusName on
// Connector2, while settings change how the distributor treats later calls. Results of both kinds
// pass through check(), so a refused step fails the running test with the distributor's own error
// text. A test starts with reset() and reads the outcome with registrations(). The distributor is
// borrowed and must outlive this object.
constexpr auto connector2 = TestDistributor::ConnectorInterface::Connector2;

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

DBusControl::DBusControl(TestDistributor *distributor, const QString &applicationBusName, QObject *parent)
    : TestControl(parent)
    , m_distributor(distributor)
    , m_applicationBusName(applicationBusName)
{
}

void DBusControl::check(bool done, const char *what) const
{
    // qFail() records the failure and returns, so the caller carries on. The file and line it
    // reports are the ones here, which leaves what as the only clue to the failing call.
    if (!done)
        QTest::qFail(qPrintable(QLatin1String(what) + QLatin1String(": ") + m_distributor->errorString()),
                     __FILE__, __LINE__);
}

void DBusControl::reset()
{
    TestControl::reset();
    check(m_distributor->clearCalls(), "clearCalls");
    // The tests answer themselves, as they do on the JVM road.
    check(m_distributor->setRegisterAnswer(TestDistributor::RegisterAnswer::Accept), "setRegisterAnswer");
    check(m_distributor->setConfirmsUnregister(false), "setConfirmsUnregister");
}

QStringList DBusControl::registrations() const
{
    QStringList lines;
    const QList<TestDistributor::Call> calls = m_distributor->calls();
    for (const TestDistributor::Call &call : calls) {
        const QVariantMap arguments = call.dictionary();
        const QString token = quoted(arguments.value(QStringLiteral("token")).toString());
        if (call.member == QLatin1String("Register")) {
            // The three-argument arg() fills all places in one pass, so a "%1" inside a token or
            // description stays as it is. Token t1 with description Chat and no vapid entry gives
            // register("t1", "Chat", "").
            lines.append(QStringLiteral("register(%1, %2, %3)")
                             .arg(token, quoted(arguments.value(QStringLiteral("description")).toString()),
                                  quoted(arguments.value(QStringLiteral("vapid")).toString())));
        } else if (call.member == QLatin1String("Unregister")) {
            lines.append(QStringLiteral("unregister(%1)").arg(token));
        }
    }
    return lines;
}

void DBusControl::newEndpoint(const QString &token, const QString &endpoint)
{
    // A result of 0 counts as a call that was not made.
    check(m_distributor->newEndpoint(connector2, m_applicationBusName, token, endpoint) != 0, "NewEndpoint");
}

void DBusControl::unregistered(const QString &token)
{
    check(m_distributor->unregistered(connector2, m_applicationBusName, token) != 0, "Unregistered");
}

void DBusControl::failRegistrations(const QString &reason)
{
    check(m_distributor->setRegisterAnswer(TestDistributor::RegisterAnswer::Fail, reason), "setRegisterAnswer");
}

void DBusControl::acceptRegistrations()
{
    check(m_distributor->setRegisterAnswer(TestDistributor::RegisterAnswer::Accept), "setRegisterAnswer");
}

QString DBusControl::takeRoadWarnings()
{
    return m_distributor->isRunning() ? QString() : QStringLiteral("The test distributor is gone");
}

void DBusControl::deliver(const QString &token, const QByteArray &body)
{
    check(m_distributor->message(connector2, m_applicationBusName, token, body, QStringLiteral("id-1")) != 0,
          "Message");
}

} // namespace Corvane::Testing
