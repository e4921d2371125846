// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// corvane-android.jar as an application takes it: Java 8 class files, only
// Corvane's own classes (the Android stand-in it compiled against stays
// out), and the contract's members with the JNI signatures the library
// looks up, as javap reads them from the class files.

#include <QtCore/QProcess>
#include <QtTest/QTest>

using namespace Qt::StringLiterals;

namespace {

const QString jar = QStringLiteral(CORVANE_ANDROID_JAR);
const QString javaBin = QStringLiteral(CORVANE_JAVA_BIN);

QString run(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.start(javaBin + u'/' + tool, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// javap -s: each member's declaration line, then its "descriptor: ..." line.
QStringList members(const QString &className, const QString &access)
{
    const QStringList lines = run(u"javap"_s, {u"-s"_s, access, u"-cp"_s, jar, className}).split(u'\n');
    QStringList found;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QString descriptor = lines[i + 1].trimmed();
        if (descriptor.startsWith(u"descriptor: "_s))
            found.append(lines[i].trimmed() + u' ' + descriptor.mid(12));
    }
    return found;
}

} // namespace

class tst_AndroidJar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onlyCorvaneClasses();
    void java8ClassFiles();
    void contract_data();
    void contract();
    void messageReceiverIsABroadcastReceiver();
};

void tst_AndroidJar::onlyCorvaneClasses()
{
    const QStringList entries = run(u"jar"_s, {u"tf"_s, jar}).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(entries.contains(u"org/quarn/corvane/Distributor.class"_s));
    QVERIFY(entries.contains(u"org/quarn/corvane/MessageReceiver.class"_s));
    for (const QString &entry : entries) {
        if (entry.endsWith(u".class"_s))
            QVERIFY2(entry.startsWith(u"org/quarn/corvane/"_s), qPrintable(entry));
    }
}

void tst_AndroidJar::java8ClassFiles()
{
    const QStringList entries = run(u"jar"_s, {u"tf"_s, jar}).split(u'\n', Qt::SkipEmptyParts);
    QStringList arguments{u"-v"_s, u"-cp"_s, jar};
    for (QString entry : entries) {
        if (entry.endsWith(u".class"_s))
            arguments.append(entry.chopped(6).replace(u'/', u'.'));
    }
    const qsizetype classes = arguments.size() - 3;
    QVERIFY(classes >= 10);
    // One javap for all: each class file names its version once.
    const QString verbose = run(u"javap"_s, arguments);
    QCOMPARE(verbose.count(u"  major version: "_s), classes);
    QCOMPARE(verbose.count(u"  major version: 52\n"_s), classes);
}

void tst_AndroidJar::contract_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("access");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("Distributor") << u"org.quarn.corvane.Distributor"_s << u"-public"_s
        << QStringList{
               u"public static java.lang.String selectDistributor(android.content.Context); "
               u"(Landroid/content/Context;)Ljava/lang/String;"_s,
               u"public org.quarn.corvane.Distributor(java.lang.String, android.content.Context); "
               u"(Ljava/lang/String;Landroid/content/Context;)V"_s,
               u"public void setService(java.lang.String); (Ljava/lang/String;)V"_s,
               u"public void register(java.lang.String, java.lang.String, java.lang.String); "
               u"(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"_s,
               u"public void unregister(java.lang.String); (Ljava/lang/String;)V"_s,
               u"public void acknowledge(java.lang.String, java.lang.String); "
               u"(Ljava/lang/String;Ljava/lang/String;)V"_s};
    QTest::newRow("MessageReceiver") << u"org.quarn.corvane.MessageReceiver"_s << u"-public"_s
        << QStringList{
               u"public org.quarn.corvane.MessageReceiver(); ()V"_s,
               u"public void onReceive(android.content.Context, android.content.Intent); "
               u"(Landroid/content/Context;Landroid/content/Intent;)V"_s,
               u"public static native void newEndpoint(java.lang.String, java.lang.String); "
               u"(Ljava/lang/String;Ljava/lang/String;)V"_s,
               u"public static native void registrationFailed(java.lang.String, java.lang.String); "
               u"(Ljava/lang/String;Ljava/lang/String;)V"_s,
               u"public static native void unregistered(java.lang.String); (Ljava/lang/String;)V"_s,
               u"public static native void message(java.lang.String, byte[], java.lang.String); "
               u"(Ljava/lang/String;[BLjava/lang/String;)V"_s};
    // What the library calls of the Java side's own classes: the relay's
    // reports and the end of the library's own load.
    QTest::newRow("Relay") << u"org.quarn.corvane.Relay"_s << u"-package"_s
        << QStringList{u"static long ticket(); ()J"_s, u"static void handled(long, boolean); (JZ)V"_s};
    QTest::newRow("NativeLibrary") << u"org.quarn.corvane.NativeLibrary"_s << u"-package"_s
        << QStringList{u"static synchronized void bound(); ()V"_s};
    QTest::newRow("PushHook") << u"org.quarn.corvane.PushHook"_s << u"-public"_s
        << QStringList{u"public abstract boolean onPushEvent(android.content.Context, java.lang.String, "
                       u"org.quarn.corvane.PushEvent); "
                       u"(Landroid/content/Context;Ljava/lang/String;Lorg/quarn/corvane/PushEvent;)Z"_s};
    // The choice class: what README names, and the native the library binds.
    QTest::newRow("DistributorChoice") << u"org.quarn.corvane.DistributorChoice"_s << u"-p"_s
        << QStringList{
               u"public static final java.lang.String CAUSE_SELECTED; Ljava/lang/String;"_s,
               u"public static final java.lang.String CAUSE_LINKED; Ljava/lang/String;"_s,
               u"public static final java.lang.String CAUSE_LINK_FAILED; Ljava/lang/String;"_s,
               u"public static final java.lang.String CAUSE_MISSING; Ljava/lang/String;"_s,
               u"public static final java.lang.String CAUSE_ONLY; Ljava/lang/String;"_s,
               u"public static java.lang.String[] distributors(android.content.Context); "
               u"(Landroid/content/Context;)[Ljava/lang/String;"_s,
               u"public static java.lang.String label(android.content.Context, java.lang.String); "
               u"(Landroid/content/Context;Ljava/lang/String;)Ljava/lang/String;"_s,
               u"public static java.lang.String saved(android.content.Context); "
               u"(Landroid/content/Context;)Ljava/lang/String;"_s,
               u"public static boolean select(android.content.Context, java.lang.String); "
               u"(Landroid/content/Context;Ljava/lang/String;)Z"_s,
               u"public static boolean link(android.content.Context); (Landroid/content/Context;)Z"_s,
               u"private static native void choiceChanged(java.lang.String, java.lang.String); "
               u"(Ljava/lang/String;Ljava/lang/String;)V"_s};
}

void tst_AndroidJar::contract()
{
    QFETCH(QString, className);
    QFETCH(QString, access);
    QFETCH(QStringList, expected);

    const QStringList found = members(className, access);
    for (const QString &member : expected)
        QVERIFY2(found.contains(member), qPrintable(member + u"\nnot among:\n"_s + found.join(u'\n')));
    if (access == u"-public") {
        // Nothing public beyond the contract.
        QCOMPARE(found.size(), expected.size());
    }
}

void tst_AndroidJar::messageReceiverIsABroadcastReceiver()
{
    const QString declaration = run(u"javap"_s, {u"-public"_s, u"-cp"_s, jar, u"org.quarn.corvane.MessageReceiver"_s});
    QVERIFY2(declaration.contains(
                 u"public class org.quarn.corvane.MessageReceiver extends android.content.BroadcastReceiver {"_s),
             qPrintable(declaration));
}

QTEST_GUILESS_MAIN(tst_AndroidJar)
#include "tst_androidjar.moc"
