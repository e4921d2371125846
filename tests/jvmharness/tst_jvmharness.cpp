// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "distributorcontrol.h"
#include "javacontext.h"
#include "javaexception.h"
#include "javastring.h"
#include "jvmtestmain.h"
#include "nativethreads.h"

#include <QtTest>

#include <csignal>
#include <dlfcn.h>
#include <functional>
#include <future>
#include <thread>
#include <vector>

using namespace Corvane::Testing;

namespace {

// Calls the Distributor stand-in the way the library does. Each call returns
// the text of the Java exception it threw (or that a lookup for it threw), a
// null QString if none.
class DistributorCaller
{
public:
    // The members are initialized in the order of their declaration, so the lookup error is
    // collected right after FindClass(), before another JNI call can run into a pending exception.
    // A failed lookup does not stop the construction: m_class stays null and every public method
    // returns m_classError. The env and the local references belong to the current thread, so an
    // object must be used on the thread that made it.
    DistributorCaller()
        : m_env(JavaVirtualMachine::env())
        , m_class(m_env, m_env->FindClass("org/quarn/corvane/Distributor"))
        , m_classError(takeJavaException(m_env))
    {
    }

    QString selectDistributor(jobject context, QString *selected = nullptr)
    {
        // A failed lookup gives a null id and leaves its exception pending. The Java call is then
        // skipped and takeJavaException() reports the lookup error in the same way as one thrown
        // by the method.
        const jmethodID method = staticMethod("selectDistributor", "(Landroid/content/Context;)Ljava/lang/String;");
        const JavaLocalRef<jstring> result(
            m_env, method ? static_cast<jstring>(m_env->CallStaticObjectMethod(m_class.get(), method, context)) : nullptr);
        // The exception has to be taken before the result is converted, since converting a string
        // needs further JNI calls. After a throw *selected is a null QString.
        const QString thrown = takeJavaException(m_env);
        if (selected)
            *selected = thrown.isNull() ? fromJavaString(m_env, result.get()) : QString();
        return m_classError.isNull() ? thrown : m_classError;
    }

    QString construct(const QString &name, jobject context)
    {
        const JavaLocalRef<jstring> javaName = toJavaString(m_env, name);
        const jmethodID constructor = method("<init>", "(Ljava/lang/String;Landroid/content/Context;)V");
        // The stored instance is replaced even if the constructor throws. It is then null, and
        // call() reports that no Distributor was constructed until a later construct() succeeds.
        m_instance = JavaLocalRef<jobject>(
            m_env, constructor ? m_env->NewObject(m_class.get(), constructor, javaName.get(), context) : nullptr);
        const QString thrown = takeJavaException(m_env);
        return m_classError.isNull() ? thrown : m_classError;
    }

    // Instance members; all of them take only strings.
    QString call(const char *member, const QStringList &arguments)
    {
        // The signature is built from the number of arguments; two give
        // "(Ljava/lang/String;Ljava/lang/String;)V". A member with another parameter count or a
        // result other than void is not found, and the lookup error is returned.
        QByteArray signature = "(";
        // Owns the Java strings whose bare references are in values, so it has to outlive the call
        // below.
        std::vector<JavaLocalRef<jstring>> strings;
        std::vector<jvalue> values;
        for (const QString &argument : arguments) {
            signature += "Ljava/lang/String;";
            strings.push_back(toJavaString(m_env, argument));
            jvalue value;
            value.l = strings.back().get();
            values.push_back(value);
        }
        signature += ")V";
        const jmethodID id = method(member, signature.constData());
        if (id && m_instance)
            m_env->CallVoidMethodA(m_instance.get(), id, values.data());
        // Taken even when the call was skipped, because the lookup of the member may have thrown.
        // The missing class is reported first, then the exception, then the missing instance.
        const QString thrown = takeJavaException(m_env);
        if (!m_classError.isNull())
            return m_classError;
        return thrown.isNull() && !m_instance ? QStringLiteral("no Distributor was constructed") : thrown;
    }

private:
    jmethodID method(const char *name, const char *signature)
    {
        // GetMethodID() must not be given a null class, so a failed class lookup ends here with a
        // null id. Otherwise an exception from the lookup stays pending for the caller to take.
        return m_class ? m_env->GetMethodID(m_class.get(), name, signature) : nullptr;
    }
    jmethodID staticMethod(const char *name, const char *signature)
    {
        return m_class ? m_env->GetStaticMethodID(m_class.get(), name, signature) : nullptr;
    }

    // Must stay the first member: the initializers of m_class and m_classError use it.
    JNIEnv *m_env;
    JavaLocalRef<jclass> m_class;
    QString m_classError;
    JavaLocalRef<jobject> m_instance;
};

// One deliberate JNI misuse each; HotSpot reports both as warnings.
enum class Misuse { UncheckedCall, CallWithExceptionPending };

// Not inlined: the warning names this frame in its stack.
[[gnu::noinline]] void misuseJni(Misuse misuse)
{
    JNIEnv *env = JavaVirtualMachine::env();
    const JavaLocalRef<jclass> integer(env, env->FindClass("java/lang/Integer"));
    const jmethodID parseInt = env->GetStaticMethodID(integer.get(), "parseInt", "(Ljava/lang/String;)I");
    // "1" parses, so the unchecked case has no exception and lacks only the check. "one" makes
    // parseInt throw NumberFormatException, which is what the pending case needs.
    const JavaLocalRef<jstring> text(env, env->NewStringUTF(misuse == Misuse::UncheckedCall ? "1" : "one"));
    env->CallStaticIntMethod(integer.get(), parseInt, text.get());
    // The misuse: a JNI call other than exception handling or cleanup, made
    // either without checking first or after seeing the exception.
    if (misuse == Misuse::CallWithExceptionPending && !env->ExceptionCheck())
        return;
    // This call triggers the warning. In the unchecked case the condition above stops before
    // ExceptionCheck(), which would itself count as the check; in the pending case the check is
    // made and returns true, so only the pending exception is left to report.
    const JavaLocalRef<jstring> next(env, env->NewStringUTF("next"));
    // Clears the NumberFormatException of the pending case, so that it does not leak into later
    // JNI calls on this thread.
    env->ExceptionClear();
}

// Counts only lines that begin with the given text. The tests compare this with the number of "in
// native method" anywhere, so a warning that starts in the middle of a line, or one of another
// kind, makes the two differ.
int countLinesStartingWith(const QString &text, const QString &start)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    return int(std::count_if(lines.begin(), lines.end(), [&](const QString &line) { return line.startsWith(start); }));
}

const QString uncheckedWarning =
    QStringLiteral("WARNING in native method: JNI call made without checking exceptions when required to");
const QString pendingWarning = QStringLiteral("WARNING in native method: JNI call made with exception pending");

} // namespace

class tst_JvmHarness : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void checkJniReportsMisuse_data();
    void checkJniReportsMisuse();
    void checkJniWarningsFromManyThreads();
    void vmKeepsSignalHandlers_data();
    void vmKeepsSignalHandlers();
    void selectDistributorRoundTrip_data();
    void selectDistributorRoundTrip();
    void callsKeepOrderAndNulls();
    void throwingMemberRecordsCall_data();
    void throwingMemberRecordsCall();
    void registerAnswerCallsNative_data();
    void registerAnswerCallsNative();
    void nativeThreads_data();
    void nativeThreads();
};

void tst_JvmHarness::init()
{
    DistributorControl::reset();
}

void tst_JvmHarness::cleanup()
{
    // Runs after each row, so a test that provokes warnings on purpose has to clear or take them
    // before it ends.
    CORVANE_VERIFY_NO_JNI_WARNINGS();
}

void tst_JvmHarness::checkJniReportsMisuse_data()
{
    QTest::addColumn<Misuse>("misuse");
    QTest::addColumn<QString>("warning");
    QTest::newRow("call without exception check") << Misuse::UncheckedCall << uncheckedWarning;
    QTest::newRow("call with exception pending") << Misuse::CallWithExceptionPending << pendingWarning;
}

void tst_JvmHarness::checkJniReportsMisuse()
{
    QFETCH(Misuse, misuse);
    QFETCH(QString, warning);
    // The counts below are exact, so nothing may be left over from earlier.
    QVERIFY(JavaVirtualMachine::jniWarnings().isEmpty());

    misuseJni(misuse);

    const QString warnings = JavaVirtualMachine::jniWarnings();
    QCOMPARE(countLinesStartingWith(warnings, warning), 1);
    QCOMPARE(warnings.count(QLatin1String("in native method")), 1);
    // The stack HotSpot prints with it names the caller.
    QVERIFY2(warnings.contains(QLatin1String("misuseJni")), qPrintable(warnings));
    QVERIFY(JavaVirtualMachine::output().contains(warning));
    // Without this, cleanup() would fail the row for the very warning it asked for.
    JavaVirtualMachine::clearJniWarnings();
    QVERIFY(JavaVirtualMachine::jniWarnings().isEmpty());
}

void tst_JvmHarness::checkJniWarningsFromManyThreads()
{
    constexpr int threadCount = 8;
    // Holds all threads back until the last one exists, so that their warnings are likely to
    // overlap. Each thread has its own copy of the shared future, and misuseJni() gets the env on
    // the thread that uses it.
    std::promise<void> go;
    const std::shared_future<void> started = go.get_future().share();
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([started] {
            started.wait();
            misuseJni(Misuse::UncheckedCall);
        });
    }
    go.set_value();
    // The output is read only after every thread has ended, when all the warnings have been made.
    for (std::thread &thread : threads)
        thread.join();

    // Whole lines only: each thread's pieces of output are assembled apart.
    const QString warnings = JavaVirtualMachine::takeJniWarnings();
    // Eight line starts here and eight occurrences below mean that no warning was lost, doubled or
    // merged into another line.
    QCOMPARE(countLinesStartingWith(warnings, uncheckedWarning), threadCount);
    QCOMPARE(warnings.count(QLatin1String("in native method")), threadCount);
}

void tst_JvmHarness::vmKeepsSignalHandlers_data()
{
    QTest::addColumn<int>("signal");
    // The ones Qt Test's crash handler would take over.
    QTest::newRow("SIGSEGV") << SIGSEGV;
    QTest::newRow("SIGBUS") << SIGBUS;
    QTest::newRow("SIGFPE") << SIGFPE;
    QTest::newRow("SIGILL") << SIGILL;
    QTest::newRow("SIGPIPE") << SIGPIPE;
}

// HotSpot needs its own handlers to work, for example to turn a SIGSEGV from compiled code into a
// NullPointerException. The test finds out which library the installed handler belongs to.
void tst_JvmHarness::vmKeepsSignalHandlers()
{
    QFETCH(int, signal);
    struct sigaction action = {};
    // With a null new action, sigaction() only reads the current one and changes nothing.
    QCOMPARE(sigaction(signal, nullptr, &action), 0);
    // The two handler members may share storage, and SA_SIGINFO tells which of them is in use.
    const void *handler = (action.sa_flags & SA_SIGINFO) ? reinterpret_cast<void *>(action.sa_sigaction)
                                                         : reinterpret_cast<void *>(action.sa_handler);
    Dl_info info = {};
    // A default or ignored signal has the small constant SIG_DFL or SIG_IGN in place of a function
    // address. No library contains it, so dladdr() returns 0 and the row fails.
    QVERIFY(dladdr(handler, &info) != 0);
    QVERIFY2(QByteArray(info.dli_fname).endsWith("/libjvm.so"), info.dli_fname);
}

void tst_JvmHarness::selectDistributorRoundTrip_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("contextName");
    QTest::newRow("null") << QString() << QStringLiteral("app");
    QTest::newRow("empty") << QStringLiteral("") << QStringLiteral("app");
    QTest::newRow("name") << QStringLiteral("net.example.distributor") << QStringLiteral("app");
    // U+1F600 takes two UTF-16 units, and JNI's modified UTF-8 encodes it differently from
    // standard UTF-8, so a conversion that mixes up the two would alter the text.
    QTest::newRow("outside the BMP") << QStringLiteral(u"dist \U0001F600 \u00FC") << QStringLiteral(u"ctx \U0001F600");
    QTest::newRow("null context") << QStringLiteral("net.example.distributor") << QString();
}

void tst_JvmHarness::selectDistributorRoundTrip()
{
    QFETCH(QString, selected);
    QFETCH(QString, contextName);
    const JavaGlobalRef context = contextName.isNull() ? JavaGlobalRef() : createContext(contextName);
    DistributorControl::setSelected(selected);

    // A value that no row expects, so the comparison fails if the caller never writes the result.
    QString result = QStringLiteral("unset");
    DistributorCaller caller;
    QCOMPARE(caller.selectDistributor(context.get(), &result), QString());

    // QString compares null and empty as equal, so only this line tells the "null" row from the
    // "empty" one.
    QCOMPARE(result.isNull(), selected.isNull());
    QCOMPARE(result, selected);
    QCOMPARE(DistributorControl::describe(DistributorControl::calls()),
             DistributorControl::describe({{QStringLiteral("selectDistributor"), contextName}}));
}

void tst_JvmHarness::callsKeepOrderAndNulls()
{
    const JavaGlobalRef context = createContext(QStringLiteral("app"));
    DistributorCaller caller;
    // The instance has to exist before the calls below, and its constructor is the first entry
    // expected in the record.
    QCOMPARE(caller.construct(QString(), context.get()), QString());
    QCOMPARE(caller.call("register", {QStringLiteral("t1"), QString(), QStringLiteral("")}), QString());
    QCOMPARE(caller.call("acknowledge", {QStringLiteral("t1"), QStringLiteral("m1")}), QString());
    QCOMPARE(caller.call("unregister", {QString()}), QString());

    // describe() writes null without quotes and an empty string as "", so the third argument of
    // register cannot be mistaken for the second.
    const QStringList expected = {
        QStringLiteral("<init>(null, \"app\")"),
        QStringLiteral("register(\"t1\", null, \"\")"),
        QStringLiteral("acknowledge(\"t1\", \"m1\")"),
        QStringLiteral("unregister(null)"),
    };
    QCOMPARE(DistributorControl::describe(DistributorControl::calls()), expected);
    DistributorControl::reset();
    QCOMPARE(DistributorControl::calls(), QList<QStringList>());
}

void tst_JvmHarness::throwingMemberRecordsCall_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("record");
    QTest::newRow("selectDistributor") << QStringLiteral("selectDistributor") << QStringLiteral("selectDistributor(\"app\")");
    QTest::newRow("<init>") << QStringLiteral("<init>") << QStringLiteral("<init>(\"d\", \"app\")");
    QTest::newRow("register") << QStringLiteral("register") << QStringLiteral("register(\"t\", \"desc\", \"key\")");
    QTest::newRow("unregister") << QStringLiteral("unregister") << QStringLiteral("unregister(\"t\")");
    QTest::newRow("acknowledge") << QStringLiteral("acknowledge") << QStringLiteral("acknowledge(\"t\", \"m\")");
}

void tst_JvmHarness::throwingMemberRecordsCall()
{
    QFETCH(QString, member);
    QFETCH(QString, record);
    const JavaGlobalRef context = createContext(QStringLiteral("app"));
    DistributorCaller caller;
    // Done before the member is made to throw: the instance members need an object, and in the
    // "<init>" row this first construction would fail otherwise.
    QCOMPARE(caller.construct(QStringLiteral("d"), context.get()), QString());

    // Invoked twice, once while the member throws and once after, with the same arguments. A
    // member not named in the conditions is called as acknowledge.
    const std::function<QString()> invoke = [&]() -> QString {
        if (member == QLatin1String("selectDistributor"))
            return caller.selectDistributor(context.get());
        if (member == QLatin1String("<init>"))
            return caller.construct(QStringLiteral("d"), context.get());
        if (member == QLatin1String("register"))
            return caller.call("register", {QStringLiteral("t"), QStringLiteral("desc"), QStringLiteral("key")});
        if (member == QLatin1String("unregister"))
            return caller.call("unregister", {QStringLiteral("t")});
        return caller.call("acknowledge", {QStringLiteral("t"), QStringLiteral("m")});
    };

    DistributorControl::setThrowing(member, true);
    const QString thrown = invoke();
    // The space after the member's name makes sure that the whole name matches and not just the
    // start of a longer one.
    QVERIFY2(thrown.startsWith(QLatin1String("java.lang.RuntimeException: Distributor.") + member + QLatin1Char(' ')),
             qPrintable(thrown));
    // The call must be in the record although it threw, which means it is recorded before the
    // exception leaves the member.
    QCOMPARE(DistributorControl::describe(DistributorControl::calls()).constLast(), record);

    DistributorControl::setThrowing(member, false);
    QCOMPARE(invoke(), QString());
    // The first construction, the throwing call and the successful one; in the "<init>" row all
    // three are constructor calls.
    QCOMPARE(DistributorControl::calls().size(), 3);
}

void tst_JvmHarness::registerAnswerCallsNative_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("newEndpoint") << QStringLiteral("newEndpoint");
    QTest::newRow("registrationFailed") << QStringLiteral("registrationFailed");
}

void tst_JvmHarness::registerAnswerCallsNative()
{
    QFETCH(QString, kind);
    // Makes register() answer at once through the native method of this kind, so the call below
    // goes from C++ to Java and back into C++.
    DistributorControl::setRegisterAnswer(kind, QStringLiteral("answer"));
    DistributorCaller caller;
    QCOMPARE(caller.construct(QStringLiteral("d"), nullptr), QString());
    // Throws UnsatisfiedLinkError unless the library bound the native.
    QCOMPARE(caller.call("register", {QStringLiteral("no such token"), QString(), QString()}), QString());
    QCOMPARE(DistributorControl::describe(DistributorControl::calls()).constLast(),
             QStringLiteral("register(\"no such token\", null, null)"));
}

void tst_JvmHarness::nativeThreads_data()
{
    QTest::addColumn<bool>("mixed");
    QTest::addColumn<int>("threads");
    QTest::addColumn<QString>("error");
    // An unbound native would fail the first two with UnsatisfiedLinkError.
    QTest::newRow("messages") << false << 8 << QString();
    QTest::newRow("mixed") << true << 8 << QString();
    // The expected text stops after the colon, so the wording of the exception's message is left
    // open.
    QTest::newRow("no threads") << false << 0 << QStringLiteral("java.lang.IllegalArgumentException: ");
}

void tst_JvmHarness::nativeThreads()
{
    QFETCH(bool, mixed);
    QFETCH(int, threads);
    QFETCH(QString, error);
    const QString token = QStringLiteral("no such token");
    // Not null, so a run expected to succeed passes only if the call itself sets this to null.
    QString thrown = QStringLiteral("unset");
    const bool fired = mixed ? NativeThreads::fireMixed(threads, 40, token, &thrown)
                             : NativeThreads::fireMessages(threads, 40, token, &thrown);
    // A null error stands for success: fired must be true and thrown null. In the "no threads" row
    // error is set, so fired must be false and thrown has to start with that text.
    QVERIFY2(fired == error.isNull() && (error.isNull() ? thrown.isNull() : thrown.startsWith(error)),
             qPrintable(thrown));
}

CORVANE_JVM_TEST_MAIN(tst_JvmHarness)

#include "tst_jvmharness.moc"
