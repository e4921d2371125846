// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_TESTS_QML_JVMCONTROL_H
#define CORVANE_TESTS_QML_JVMCONTROL_H

#include "testcontrol.h"

namespace Corvane::Testing {

// The JVM road: the Java stand-in org.quarn.corvane.Distributor, answered
// through the MessageReceiver natives. Everything happens at once.
class JvmControl : public TestControl
{
    Q_OBJECT

public:
    using TestControl::TestControl;

    QString road() const override { return QStringLiteral("jvm"); }
    void reset() override;
    QStringList registrations() const override;
    void newEndpoint(const QString &token, const QString &endpoint) override;
    void unregistered(const QString &token) override;
    void failRegistrations(const QString &reason) override;
    void acceptRegistrations() override;
    QString takeRoadWarnings() override;

    // Which distributor selectDistributor() reports; "" for none.
    Q_INVOKABLE void setSelected(const QString &name);
    // Every call the library made on the stand-in, as DistributorControl::describe() writes them.
    Q_INVOKABLE QStringList calls() const;

protected:
    void deliver(const QString &token, const QByteArray &body) override;
};

} // namespace Corvane::Testing

#endif
