// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "jvmcontrol.h"

#include "../connector/javareceiver.h"
#include "distributorcontrol.h"
#include "jvmtestmain.h"

namespace Corvane::Testing {

void JvmControl::reset()
{
    TestControl::reset();
    DistributorControl::reset();
    DistributorControl::setSelected(QStringLiteral("org.example.distributor"));
}

QStringList JvmControl::registrations() const
{
    QList<QStringList> wanted;
    const QList<QStringList> all = DistributorControl::calls();
    for (const QStringList &call : all) {
        // value(0) gives an empty string for an empty list, so such an entry is skipped where
        // at(0) would assert.
        if (call.value(0) == QLatin1String("register") || call.value(0) == QLatin1String("unregister"))
            wanted.append(call);
    }
    return DistributorControl::describe(wanted);
}

void JvmControl::newEndpoint(const QString &token, const QString &endpoint)
{
    JavaReceiver::newEndpoint(token, endpoint);
}

void JvmControl::unregistered(const QString &token)
{
    JavaReceiver::unregistered(token);
}

void JvmControl::failRegistrations(const QString &reason)
{
    DistributorControl::setRegisterAnswer(QStringLiteral("registrationFailed"), reason);
}

void JvmControl::acceptRegistrations()
{
    // The empty answer replaces the "registrationFailed" that failRegistrations() set.
    DistributorControl::setRegisterAnswer(QString());
}

QString JvmControl::takeRoadWarnings()
{
    return takeJniWarningReport();
}

void JvmControl::setSelected(const QString &name)
{
    DistributorControl::setSelected(name);
}

QStringList JvmControl::calls() const
{
    return DistributorControl::describe(DistributorControl::calls());
}

void JvmControl::deliver(const QString &token, const QByteArray &body)
{
    JavaReceiver::message(token, body, QStringLiteral("id-1"));
}

} // namespace Corvane::Testing
