// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_TESTS_QML_DBUSCONTROL_H
#define CORVANE_TESTS_QML_DBUSCONTROL_H

#include "testcontrol.h"

namespace Corvane::Testing {

class TestDistributor;

// The D-Bus road: the test distributor program on the private session bus,
// calling this process's Connector2 interface. Its answers come through the
// event loop.
class DBusControl : public TestControl
{
    Q_OBJECT

public:
    DBusControl(TestDistributor *distributor, const QString &applicationBusName, QObject *parent = nullptr);

    QString road() const override { return QStringLiteral("dbus"); }
    void reset() override;
    QStringList registrations() const override;
    void newEndpoint(const QString &token, const QString &endpoint) override;
    void unregistered(const QString &token) override;
    void failRegistrations(const QString &reason) override;
    void acceptRegistrations() override;
    QString takeRoadWarnings() override;

protected:
    void deliver(const QString &token, const QByteArray &body) override;

private:
    // A control call the distributor did not take fails the running test.
    void check(bool done, const char *what) const;

    TestDistributor *m_distributor;
    QString m_applicationBusName;
};

} // namespace Corvane::Testing

#endif
