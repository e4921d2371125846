// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// A host that links libcorvane and hands it its Java VM through
// JniHost::setJavaVM, never loading the library through Java: the natives
// are bound at the first connector, through the application context's class
// loader, and the whole road works on the simulated device (run as API level
// 33 and as 34). System.loadLibrary could not even find the library here.

#include <Corvane/connector.h>
#include <Corvane/jnihost.h>

#include "androidscenario.h"
#include "javavm.h"
#include "messageencryption_p.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

using namespace Qt::StringLiterals;
using Corvane::Connector;
using Corvane::JniHost;
using Corvane::Testing::JavaVirtualMachine;
namespace Scenario = Corvane::Testing::AndroidScenario;

namespace {
const QString strict = u"org.example.strict"_s;
}

class tst_AndroidHost : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void vmHandedOver();
    void registersReceivesAcknowledges();

private:
    std::unique_ptr<QTemporaryDir> m_deviceDirectory;
};

void tst_AndroidHost::initTestCase()
{
    const QString sdk = Scenario::call("sdk");
    QVERIFY2(sdk == u"33"_s || sdk == u"34"_s, qPrintable(sdk));
    qInfo("Simulating API level %s", qPrintable(sdk));
}

void tst_AndroidHost::init()
{
    QDir(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)).removeRecursively();
    m_deviceDirectory = std::make_unique<QTemporaryDir>();
    QVERIFY(m_deviceDirectory->isValid());
    Scenario::call("start", {m_deviceDirectory->path()});
    Scenario::call("installDistributor", {strict, u"Strict"_s, u"strict"_s});
}

void tst_AndroidHost::cleanup()
{
    Scenario::call("awaitIdle");
    QCOMPARE(Scenario::call("crashes"), QString());
    // Nothing tried to load the library by name (it would have failed).
    const QStringList log = Scenario::lines("log");
    for (const QString &line : log)
        QVERIFY2(!line.contains(u"Cannot load libcorvane"_s), qPrintable(line));
    const QString warnings = JavaVirtualMachine::takeJniWarnings();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings));
}

void tst_AndroidHost::vmHandedOver()
{
    QVERIFY(!JniHost::setJavaVM(nullptr));
    // Before the VM: no context can be kept.
    QVERIFY(!JniHost::setApplicationContext(nullptr));
    QVERIFY(JniHost::setJavaVM(JavaVirtualMachine::vm()));
    // Handing the same VM over again changes nothing.
    QVERIFY(JniHost::setJavaVM(JavaVirtualMachine::vm()));
    JNIInvokeInterface_ functions{};
    JavaVM other{&functions};
    QTest::ignoreMessage(QtWarningMsg, "A second Java VM was handed over; the library keeps the first.");
    functions.GetEnv = [](JavaVM *, void **env, jint) -> jint {
        *env = nullptr;
        return JNI_EDETACHED;
    };
    QVERIFY(!JniHost::setJavaVM(&other));
}

void tst_AndroidHost::registersReceivesAcknowledges()
{
    QVERIFY(JniHost::setJavaVM(JavaVirtualMachine::vm()));
    QVERIFY(Scenario::useApplicationContext());

    // The first connector binds the natives; the distributor's answer reaches it.
    Connector connector(u"chat"_s);
    QSignalSpy messageReceived(&connector, &Connector::messageReceived);
    QVERIFY(messageReceived.isValid());
    connector.registerClient(u"Chat"_s);
    QTRY_COMPARE(connector.state(), Connector::Registered);
    const QStringList requests = Scenario::lines("requests", {strict});
    QCOMPARE(requests.size(), 1);
    const QString token = requests[0].split(u' ')[1];
    QCOMPARE(connector.endpoint(), Scenario::call("endpoint", {strict, token}));
    QTRY_COMPARE(Scenario::lines("acknowledgements", {strict}).size(), 1);

    const QByteArray body = Corvane::MessageEncryption::encrypt(
        "through a VM handed over", connector.contentEncryptionPublicKey(), connector.contentEncryptionAuthSecret());
    const QString id = Scenario::call("push", {strict, token, QString::fromLatin1(body.toBase64())});
    QTRY_COMPARE(messageReceived.count(), 1);
    QCOMPARE(messageReceived[0][0].toByteArray(), "through a VM handed over");
    QTRY_COMPARE(Scenario::lines("acknowledgements", {strict}).size(), 2);
    QCOMPARE(Scenario::lines("acknowledgements", {strict})[1], token + u' ' + id);
    QCOMPARE(Scenario::call("refusals", {strict}), QString());
}

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    QTemporaryDir noLibraries; // System.loadLibrary finds nothing here
    if (!home.isValid() || !noLibraries.isValid())
        qFatal("Cannot create the temporary directories");
    qputenv("HOME", home.path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication application(argc, argv);

    JavaVirtualMachine::Options options;
    options.classPath = QString::fromUtf8(CORVANE_TEST_CLASSPATH).split(u':', Qt::SkipEmptyParts);
    options.extraOptions = {u"-XX:-UsePerfData"_s, u"-XX:+ErrorFileToStderr"_s};
    options.libraryDirectory = noLibraries.path();
    QString error;
    if (!JavaVirtualMachine::start(options, &error))
        qFatal("Cannot start the Java VM: %s", qPrintable(error));

    tst_AndroidHost test;
    QStringList arguments = application.arguments();
    arguments.insert(1, u"-nocrashhandler"_s); // HotSpot owns SIGSEGV
    return QTest::qExec(&test, arguments);
}

#include "tst_androidhost.moc"
