// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// An application whose organization domain and name make no valid bus name
// gets told so, and no distributor. The bus name is settled once per process,
// hence a test of its own.

#include <Corvane/connector.h>
#include <Corvane/dbushost.h>

#include "dbustestmain.h"
#include "testdistributor.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtTest/QTest>

using namespace Corvane;
using namespace Corvane::Testing;
using namespace Qt::StringLiterals;

class tst_DBusBusName : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unusableNameMeansNoDistributor();
};

void tst_DBusBusName::unusableNameMeansNoDistributor()
{
    // One element, and it starts with a digit: two rules broken.
    QCoreApplication::setOrganizationDomain(QString());
    QCoreApplication::setApplicationName(u"7chat"_s);
    QCOMPARE(DBusHost::applicationBusName(), u"7chat"_s);

    TestDistributor distributor(QStringLiteral(CORVANE_TEST_DISTRIBUTOR));
    QVERIFY2(distributor.start(u"test"_s), qPrintable(distributor.errorString()));

    QTest::ignoreMessage(QtWarningMsg,
                         "No usable D-Bus name for this application: 7chat - set QCoreApplication's "
                         "organizationDomain and applicationName, or "
                         "Corvane::DBusHost::setApplicationBusName().");
    QTest::ignoreMessage(QtWarningMsg, "No UnifiedPush distributor found.");
    Connector connector(u"chat"_s);
    QCOMPARE(connector.state(), Connector::NoDistributor);
    connector.registerClient(QString());
    QCOMPARE(connector.state(), Connector::NoDistributor);
    QVERIFY(distributor.calls().isEmpty());
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(u"7chat"_s).value());
}

CORVANE_DBUS_TEST_MAIN(tst_DBusBusName)
#include "tst_dbusbusname.moc"
