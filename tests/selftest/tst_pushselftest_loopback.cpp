// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// The push self-test against corvane-loopback-distributor, a distributor
// that keeps its registrations on disk, frozen or killed in the middle of a
// test: what one test could not end, the next one ends, so that the
// distributor's own list keeps only the application's registration.

#include <Corvane/connector.h>
#include <Corvane/dbushost.h>
#include <Corvane/pushselftest.h>

#include "dbustestmain.h"
#include "distributorprocess.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

#include <signal.h>

using namespace Corvane;
using namespace Corvane::Testing;
using namespace Qt::StringLiterals;

namespace {

const QString distributorName = u"org.unifiedpush.Distributor.corvane_loopback"_s;
constexpr int callTimeout = 15000;

enum class Fault { Freeze, Kill };

} // namespace

Q_DECLARE_METATYPE(Fault)

class tst_PushSelfTestLoopback : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void leftoversEndedAfterFaults_data();
    void leftoversEndedAfterFaults();

private:
    // The registrations the distributor's --list prints.
    QStringList listed() const;
    bool ensureApplicationRegistered();

    std::unique_ptr<QTemporaryDir> m_dataHome;
    std::unique_ptr<DistributorProcess> m_distributor;
    std::unique_ptr<Connector> m_application;
};

void tst_PushSelfTestLoopback::initTestCase()
{
    QVERIFY(PrivateBus::instance());
    QCoreApplication::setOrganizationDomain(u"example.org"_s);
    QCoreApplication::setApplicationName(u"selftestloopback"_s);
    DBusHost::setApplicationBusName(u"org.example.selftestloopback"_s);
}

void tst_PushSelfTestLoopback::init()
{
    m_dataHome = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dataHome->isValid());
    m_distributor = std::make_unique<DistributorProcess>(m_dataHome->path());
    QVERIFY2(m_distributor->start(), qPrintable(m_distributor->log()));
    m_application = std::make_unique<Connector>(u"chat"_s);
}

void tst_PushSelfTestLoopback::cleanup()
{
    if (QTest::currentTestFailed())
        qInfo("distributor log:\n%s", qPrintable(m_distributor->log()));
    m_application.reset();
    m_distributor.reset();
}

QStringList tst_PushSelfTestLoopback::listed() const
{
    QByteArray output;
    QByteArray error;
    if (m_distributor->run({u"--list"_s}, &output, &error) != 0)
        return {u"--list failed: "_s + QString::fromUtf8(error)};
    return QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts);
}

bool tst_PushSelfTestLoopback::ensureApplicationRegistered()
{
    if (m_application->state() != Connector::Registered && m_application->state() != Connector::Registering)
        m_application->registerClient(u"Chat"_s);
    return QTest::qWaitFor([&] { return m_application->state() == Connector::Registered; }, callTimeout);
}

void tst_PushSelfTestLoopback::leftoversEndedAfterFaults_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("at");

    // Frozen as the test registers: its registration waits at the bus and
    // is made once the distributor runs again, when the test has given up.
    QTest::newRow("frozen while the test registers") << Fault::Freeze << int(PushSelfTest::TestRegistrationStep);
    // Frozen as the test ends its registration: the end waits at the bus.
    QTest::newRow("frozen while the test cleans up") << Fault::Freeze << int(PushSelfTest::CleanupStep);
    // Killed once the test registration is stored: it is there again after
    // a restart.
    QTest::newRow("killed after the test registered") << Fault::Kill << int(PushSelfTest::DeliveryStep);
}

void tst_PushSelfTestLoopback::leftoversEndedAfterFaults()
{
    QFETCH(Fault, fault);
    QFETCH(int, at);

    QVERIFY(ensureApplicationRegistered());
    for (int round = 1; round <= 3; ++round) {
        const uint pid = QDBusConnection::sessionBus().interface()->servicePid(distributorName);
        QVERIFY(pid > 0);
        PushSelfTest test(m_application.get());
        test.setTimeout(1500);
        QSignalSpy finished(&test, &PushSelfTest::finished);
        QVERIFY(finished.isValid());
        // At once, before the step's first call leaves.
        connect(&test, &PushSelfTest::stepChanged, this,
                [=](PushSelfTest::Step step, PushSelfTest::StepState state) {
                    if (step == at && state == PushSelfTest::Running)
                        ::kill(pid_t(pid), fault == Fault::Freeze ? SIGSTOP : SIGKILL);
                });
        test.start();
        QVERIFY(finished.wait(callTimeout));
        QCOMPARE(test.stepState(PushSelfTest::CleanupStep), PushSelfTest::Failed);
        QCOMPARE(test.stepReason(PushSelfTest::CleanupStep),
                 u"The distributor did not confirm the removal of the test registration; "
                 "the next self-test removes it."_s);
        if (fault == Fault::Freeze) {
            ::kill(pid_t(pid), SIGCONT);
        } else {
            QTRY_VERIFY(!m_distributor->isRunning());
            QVERIFY2(m_distributor->start(), qPrintable(m_distributor->log()));
        }
        QVERIFY(ensureApplicationRegistered());
    }

    PushSelfTest clean(m_application.get());
    clean.setTimeout(5000);
    QSignalSpy finished(&clean, &PushSelfTest::finished);
    QVERIFY(finished.isValid());
    // The distributor answers what the frozen rounds sent once it runs
    // again, at a time of its own: the answers that find no connector are
    // warned about by the library, and nothing else may be.
    QTest::failOnWarning(QRegularExpression(u"^(?!Got (new endpoint|an unregistration) for a different token\\?\\?$)"_s));
    clean.start();
    QVERIFY(finished.wait(callTimeout));
    for (int step = 0; step < PushSelfTest::stepCount(); ++step)
        QVERIFY2(clean.stepState(PushSelfTest::Step(step)) == PushSelfTest::Passed,
                 qPrintable(clean.stepReason(PushSelfTest::Step(step))));

    // Only the application's registration is left.
    const QStringList registrations = listed();
    QVERIFY2(registrations.size() == 1 && registrations.first().contains(m_application->endpoint()),
             qPrintable(registrations.join(u'\n')));
}

CORVANE_DBUS_TEST_MAIN(tst_PushSelfTestLoopback)
#include "tst_pushselftest_loopback.moc"
