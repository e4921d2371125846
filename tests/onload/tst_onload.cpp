// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include <Corvane/connector.h>
#include <Corvane/jnihost.h>

#include "javaexception.h"
#include "javaref.h"
#include "javastring.h"
#include "javavm.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

extern "C" jint JNI_OnLoad(JavaVM *vm, void *reserved);

using namespace Corvane;
using namespace Corvane::Testing;
using namespace Qt::StringLiterals;

namespace {

// Calls LateLoader.<method>(String...) and fails the test on a Java exception.
template <typename... Strings>
bool callLateLoader(const char *method, const char *signature, const Strings &...arguments)
{
    JNIEnv *env = JavaVirtualMachine::env();
    const JavaLocalRef<jclass> loader(env, env->FindClass("org/quarn/corvane/onload/LateLoader"));
    const jmethodID id = env->GetStaticMethodID(loader.get(), method, signature);
    env->CallStaticVoidMethod(loader.get(), id, toJavaString(env, arguments).get()...);
    const QString exception = takeJavaException(env);
    if (!exception.isNull())
        qWarning("LateLoader.%s: %s", method, qPrintable(exception));
    return exception.isNull();
}

bool callLate(const QString &className, const QString &method, const QString &argument)
{
    return callLateLoader("call", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V",
                          className, method, argument);
}

jint failingGetEnv(JavaVM *, void **env, jint)
{
    *env = nullptr;
    return JNI_EDETACHED;
}

const char *const noDistributorWarning = "No UnifiedPush distributor found.";
const char *const registerWarning = "Failed to register native functions.";

} // namespace

// Loading the library: what happens before it, when it fails, and when the
// application's classes live in a class loader of their own.
class tst_OnLoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void withoutJavaVM();
    void noEnvironment();
    void missingReceiverClassIsRetried();
    void loadThroughApplicationClassLoader();
};

void tst_OnLoad::initTestCase()
{
    QVERIFY(callLateLoader("open", "(Ljava/lang/String;)V", QString::fromUtf8(CORVANE_LATE_JARS)));
}

void tst_OnLoad::withoutJavaVM()
{
    // Until JNI_OnLoad has run, the library knows no VM: every bridge call
    // behaves like a missing class, and nothing crashes.
    QTest::ignoreMessage(QtWarningMsg, noDistributorWarning);
    Connector connector(u"novm"_s);
    QCOMPARE(connector.state(), Connector::NoDistributor);
    connector.registerClient(u"d"_s);
    connector.unregisterClient();
    QCOMPARE(connector.state(), Connector::NoDistributor);
    QCOMPARE(connector.contentEncryptionPublicKey().size(), 65);
    QVERIFY(!JniHost::setApplicationContext(nullptr));
}

void tst_OnLoad::noEnvironment()
{
    JNIInvokeInterface_ functions{};
    functions.GetEnv = failingGetEnv;
    JavaVM vm{&functions};
    QTest::ignoreMessage(QtWarningMsg, "Failed to get JNI environment.");
    QCOMPARE(JNI_OnLoad(&vm, nullptr), JNI_ERR);
}

void tst_OnLoad::missingReceiverClassIsRetried()
{
    // MessageReceiver is only in the late class loader, which the system
    // class loader cannot see.
    QTest::ignoreMessage(QtWarningMsg, registerWarning);
    QCOMPARE(JNI_OnLoad(JavaVirtualMachine::vm(), nullptr), JNI_ERR);
    // A failed load is not remembered as a success: the next one tries again.
    QTest::ignoreMessage(QtWarningMsg, registerWarning);
    QCOMPARE(JNI_OnLoad(JavaVirtualMachine::vm(), nullptr), JNI_ERR);
}

void tst_OnLoad::loadThroughApplicationClassLoader()
{
    // The late classes have no DistributorChoice: its native is left out quietly.
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    QVERIFY(callLate(u"org.quarn.corvane.Distributor"_s, u"setSelected"_s, u"late.distributor"_s));
    QVERIFY(callLateLoader("loadLibrary", "(Ljava/lang/String;)V",
                           QString::fromUtf8(CORVANE_LIBRARY_PATH)));
    QCOMPARE(JNI_OnLoad(JavaVirtualMachine::vm(), nullptr), jint(0x10004));

    // The Distributor class is found through the loader of the library's own
    // classes, captured when it was loaded.
    Connector connector(u"late"_s);
    QCOMPARE(connector.state(), Connector::Unregistered);
    connector.registerClient(u"d"_s);
    QCOMPARE(connector.state(), Connector::Registering);

    // The natives are registered on that loader's MessageReceiver.
    QSignalSpy stateChanged(&connector, &Connector::stateChanged);
    QVERIFY(stateChanged.isValid());
    QVERIFY(callLate(u"org.quarn.corvane.MessageReceiver"_s, u"unregistered"_s, QString()));
    QCOMPARE(stateChanged.count(), 1);
    QCOMPARE(connector.state(), Connector::Unregistered);
}

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication application(argc, argv);

    JavaVirtualMachine::Options options;
    options.classPath = QStringList{QString::fromUtf8(CORVANE_EARLY_JAR)};
    QString error;
    if (!JavaVirtualMachine::start(options, &error))
        qFatal("Cannot start the Java VM: %s", qPrintable(error));

    tst_OnLoad test;
    QStringList arguments = application.arguments();
    arguments.insert(1, u"-nocrashhandler"_s); // HotSpot owns SIGSEGV
    const int result = QTest::qExec(&test, arguments);
    const QString warnings = JavaVirtualMachine::takeJniWarnings();
    if (!warnings.isEmpty()) {
        qWarning("JNI check warnings:\n%s", qPrintable(warnings));
        return 1;
    }
    return result;
}

#include "tst_onload.moc"
