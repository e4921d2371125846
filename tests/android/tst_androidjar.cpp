// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// corvane-android.jar as an application takes it: Java 8 class files, only
// Corvane's own classes (the Android stand-in it compiled against stays
// out), and the contract's members with the JNI signatures the library
// looks up, as javap reads them from the class files. corvane-android.aar
// holds the same classes, and its keep rules keep that contract through
// Debian's ProGuard (shrinking and renaming as a release build's R8 does).

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

using namespace Qt::StringLiterals;

namespace {

const QString jar = QStringLiteral(CORVANE_ANDROID_JAR);
const QString aar = QStringLiteral(CORVANE_ANDROID_AAR);
const QString standIn = QStringLiteral(CORVANE_ANDROID_STANDIN_JAR);
const QString javaBin = QStringLiteral(CORVANE_JAVA_BIN);

// Empty on failure, with a warning that says why; *ok tells the two apart.
QString runIn(const QString &directory, const QString &program, const QStringList &arguments, bool *ok = nullptr)
{
    if (ok)
        *ok = false;
    QProcess process;
    process.setWorkingDirectory(directory);
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return QString();
    }
    if (ok)
        *ok = true;
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString run(const QString &tool, const QStringList &arguments)
{
    return runIn(QString(), javaBin + u'/' + tool, arguments);
}

// javap -s: each member's declaration line, then its "descriptor: ..." line.
QStringList members(const QString &jarFile, const QString &className, const QString &access)
{
    const QStringList lines = run(u"javap"_s, {u"-s"_s, access, u"-cp"_s, jarFile, className}).split(u'\n');
    QStringList found;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QString descriptor = lines[i + 1].trimmed();
        if (descriptor.startsWith(u"descriptor: "_s))
            found.append(lines[i].trimmed() + u' ' + descriptor.mid(12));
    }
    return found;
}

// ProGuard over the classes with the given rules, against the stand-in for
// android.*: it removes and renames what the rules leave, as a release
// build's R8 does. ProGuard 6.2 reads no class files of this JDK's
// java.base, so java.* stays unresolved, which does not change what is
// kept, and it neither optimizes nor preverifies (which need java.*; an
// Android build does not preverify).
bool shrink(const QString &in, const QString &rules, const QString &out)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(u"proguard"_s, {u"-injars"_s, in, u"-outjars"_s, out, u"-libraryjars"_s, standIn,
                                  u"-dontwarn"_s, u"java.**"_s, u"-dontnote"_s, u"java.**"_s, u"-dontoptimize"_s,
                                  u"-dontpreverify"_s, u"-include"_s, rules});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("proguard failed: %s", process.readAll().constData());
        return false;
    }
    return QFile::exists(out);
}

} // namespace

class tst_AndroidJar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void onlyCorvaneClasses();
    void java8ClassFiles();
    void contract_data();
    void contract();
    void messageReceiverIsABroadcastReceiver();
    void aarEntries();
    void shrunkWithoutTheRulesLosesTheContract();

private:
    QTemporaryDir m_work;
    QString m_shrunk;
    QString m_bare;
};

void tst_AndroidJar::initTestCase()
{
    QVERIFY(m_work.isValid());
    bool extracted = false;
    runIn(m_work.path(), javaBin + u"/jar"_s, {u"xf"_s, aar}, &extracted);
    QVERIFY(extracted);
    QVERIFY2(QFile::exists(m_work.filePath(u"proguard.txt"_s)), "the AAR has no proguard.txt");
    // The AAR's own keep rules, and for comparison only what the manifest's
    // components would keep without them.
    m_shrunk = m_work.filePath(u"shrunk.jar"_s);
    QVERIFY(shrink(m_work.filePath(u"classes.jar"_s), m_work.filePath(u"proguard.txt"_s), m_shrunk));
    QFile components(m_work.filePath(u"components.txt"_s));
    QVERIFY(components.open(QIODevice::WriteOnly));
    components.write("-keep class org.quarn.corvane.MessageReceiver { public <init>(); }\n"
                     "-keep class org.quarn.corvane.RaiseToForegroundService { public <init>(); }\n"
                     "-keep class org.quarn.corvane.LinkActivity { public <init>(); }\n");
    components.close();
    m_bare = m_work.filePath(u"bare.jar"_s);
    QVERIFY(shrink(m_work.filePath(u"classes.jar"_s), components.fileName(), m_bare));
}

void tst_AndroidJar::onlyCorvaneClasses()
{
    const QStringList entries = run(u"jar"_s, {u"tf"_s, jar}).split(u'\n', Qt::SkipEmptyParts);
    // These two checks also keep an empty listing from passing, since the loop below would then
    // have nothing to refuse.
    QVERIFY(entries.contains(u"org/quarn/corvane/Distributor.class"_s));
    QVERIFY(entries.contains(u"org/quarn/corvane/MessageReceiver.class"_s));
    // Only class files are held to the package; directory entries and the jar's manifest pass.
    for (const QString &entry : entries) {
        if (entry.endsWith(u".class"_s))
            QVERIFY2(entry.startsWith(u"org/quarn/corvane/"_s), qPrintable(entry));
    }
}

void tst_AndroidJar::java8ClassFiles()
{
    const QStringList entries = run(u"jar"_s, {u"tf"_s, jar}).split(u'\n', Qt::SkipEmptyParts);
    QStringList arguments{u"-v"_s, u"-cp"_s, jar};
    // Turns an entry path into the name javap takes: "org/quarn/corvane/Distributor.class" loses
    // its last 6 characters and becomes "org.quarn.corvane.Distributor".
    for (QString entry : entries) {
        if (entry.endsWith(u".class"_s))
            arguments.append(entry.chopped(6).replace(u'/', u'.'));
    }
    // The first 3 arguments are the options and the jar path, so the rest are classes. Adding an
    // option above means changing this number.
    const qsizetype classes = arguments.size() - 3;
    // With no classes both counts below would be 0 and compare equal, so a minimum is needed.
    QVERIFY(classes >= 10);
    // One javap for all: each class file names its version once.
    const QString verbose = run(u"javap"_s, arguments);
    // The first count shows that javap reported on every class, the second that each is version
    // 52, which is Java 8. The newline after 52 makes the match cover the whole number.
    QCOMPARE(verbose.count(u"  major version: "_s), classes);
    QCOMPARE(verbose.count(u"  major version: 52\n"_s), classes);
}

void tst_AndroidJar::contract_data()
{
    QTest::addColumn<QString>("jarFile");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("access");
    QTest::addColumn<QStringList>("expected");

    struct Contract
    {
        const char *name;
        QString className;
        QString access;
        QStringList expected;
    };
    QList<Contract> rows;

    rows.append({"Distributor", u"org.quarn.corvane.Distributor"_s, u"-public"_s, QStringList{
               u"public static java.lang.String selectDistributor(android.content.Context); "
               u"(Landroid/content/Context;)Ljava/lang/String;"_s,
               u"public org.quarn.corvane.Distributor(java.lang.String, android.content.Context); "
               u"(Ljava/lang/String;Landroid/content/Context;)V"_s,
               u"public void setService(java.lang.String); (Ljava/lang/String;)V"_s,
               u"public void register(java.lang.String, java.lang.String, java.lang.String); "
               u"(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"_s,
               u"public void unregister(java.lang.String); (Ljava/lang/String;)V"_s,
               u"public void acknowledge(java.lang.String, java.lang.String); "
               u"(Ljava/lang/String;Ljava/lang/String;)V"_s}});
    rows.append({"MessageReceiver", u"org.quarn.corvane.MessageReceiver"_s, u"-public"_s, QStringList{
               u"public org.quarn.corvane.MessageReceiver(); ()V"_s,
               u"public void onReceive(android.content.Context, android.content.Intent); "
               u"(Landroid/content/Context;Landroid/content/Intent;)V"_s,
               u"public static native void newEndpoint(java.lang.String, java.lang.String); "
               u"(Ljava/lang/String;Ljava/lang/String;)V"_s,
               u"public static native void registrationFailed(java.lang.String, java.lang.String); "
               u"(Ljava/lang/String;Ljava/lang/String;)V"_s,
               u"public static native void unregistered(java.lang.String); (Ljava/lang/String;)V"_s,
               u"public static native void message(java.lang.String, byte[], java.lang.String); "
               u"(Ljava/lang/String;[BLjava/lang/String;)V"_s}});
    // What the library calls of the Java side's own classes: the relay's
    // reports and the end of the library's own load.
    rows.append({"Relay", u"org.quarn.corvane.Relay"_s, u"-package"_s, QStringList{
               u"static long ticket(); ()J"_s, u"static void handled(long, boolean); (JZ)V"_s}});
    rows.append({"NativeLibrary", u"org.quarn.corvane.NativeLibrary"_s, u"-package"_s, QStringList{
               u"static synchronized void bound(); ()V"_s}});
    // What an application's hook implements.
    rows.append({"PushHook", u"org.quarn.corvane.PushHook"_s, u"-public"_s, QStringList{
               u"public abstract boolean onPushEvent(android.content.Context, java.lang.String, "
               u"org.quarn.corvane.PushEvent); "
               u"(Landroid/content/Context;Ljava/lang/String;Lorg/quarn/corvane/PushEvent;)Z"_s}});
    // The choice class: what docs/android-java-side.md names, and the native the library binds.
    rows.append({"DistributorChoice", u"org.quarn.corvane.DistributorChoice"_s, u"-p"_s, QStringList{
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
               u"(Ljava/lang/String;Ljava/lang/String;)V"_s}});
    // As built, and as a release build's shrinker leaves it with the AAR's keep rules.
    for (const Contract &row : rows) {
        QTest::addRow("%s", row.name) << jar << row.className << row.access << row.expected;
        QTest::addRow("%s shrunk", row.name) << m_shrunk << row.className << row.access << row.expected;
    }
}

void tst_AndroidJar::contract()
{
    QFETCH(QString, jarFile);
    QFETCH(QString, className);
    QFETCH(QString, access);
    QFETCH(QStringList, expected);

    QStringList found = members(jarFile, className, access);
    for (const QString &member : expected)
        QVERIFY2(found.contains(member), qPrintable(member + u"\nnot among:\n"_s + found.join(u'\n')));
    if (access == u"-public" && jarFile == jar) {
        // Nothing public beyond the contract.
        QCOMPARE(found.size(), expected.size());
    }
}

void tst_AndroidJar::messageReceiverIsABroadcastReceiver()
{
    // Without "-s" the class header is enough. The brace directly after the superclass means that
    // an added "implements" clause would fail here as well.
    const QString declaration = run(u"javap"_s, {u"-public"_s, u"-cp"_s, jar, u"org.quarn.corvane.MessageReceiver"_s});
    QVERIFY2(declaration.contains(
                 u"public class org.quarn.corvane.MessageReceiver extends android.content.BroadcastReceiver {"_s),
             qPrintable(declaration));
}

void tst_AndroidJar::aarEntries()
{
    const QStringList entries = run(u"jar"_s, {u"tf"_s, aar}).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(entries, (QStringList{u"AndroidManifest.xml"_s, u"classes.jar"_s, u"proguard.txt"_s, u"R.txt"_s}));
    // No resources: an empty symbol table.
    QCOMPARE(QFileInfo(m_work.filePath(u"R.txt"_s)).size(), 0);
    // The jar's own Java 8 class files (java8ClassFiles), byte for byte.
    QFile classes(m_work.filePath(u"classes.jar"_s));
    QFile built(jar);
    QVERIFY(classes.open(QIODevice::ReadOnly));
    QVERIFY(built.open(QIODevice::ReadOnly));
    QVERIFY(classes.readAll() == built.readAll());
}

// So that the shrunk rows above are a check: without the keep rules the
// shrinker removes or renames what JNI looks up by name.
void tst_AndroidJar::shrunkWithoutTheRulesLosesTheContract()
{
    const QStringList distributor = members(m_bare, u"org.quarn.corvane.Distributor"_s, u"-public"_s);
    QVERIFY(!distributor.contains(u"public static java.lang.String selectDistributor(android.content.Context); "
                                  u"(Landroid/content/Context;)Ljava/lang/String;"_s));
    const QStringList receiver = members(m_bare, u"org.quarn.corvane.MessageReceiver"_s, u"-public"_s);
    QVERIFY2(!receiver.contains(u"public static native void newEndpoint(java.lang.String, java.lang.String); "
                                u"(Ljava/lang/String;Ljava/lang/String;)V"_s),
             qPrintable(receiver.join(u'\n')));
}

QTEST_GUILESS_MAIN(tst_AndroidJar)
#include "tst_androidjar.moc"
