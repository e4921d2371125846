// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// The installed manifest example and corvane-android.aar's manifest, each
// packaged by aapt against the platform's framework resources (Debian's
// android-framework-res, API level 29): an attribute the platform does not
// know fails the packaging. Read back with aapt dump xmltree, each holds
// what the Java side needs, and the fragment an application merges by hand
// holds the same entries. The example is a Qt for Android one, in the form
// the Android Gradle plugin 8 takes: no package= and no <uses-sdk>; for
// aapt, which wants a package, the test adds the namespace as the plugin
// does when it merges.

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

using namespace Qt::StringLiterals;

namespace {

const QString frameworkResources = QStringLiteral(CORVANE_FRAMEWORK_RES);
const QString manifestDirectory = QStringLiteral(CORVANE_MANIFEST_DIR);
const QString aar = QStringLiteral(CORVANE_ANDROID_AAR);
const QString javaBin = QStringLiteral(CORVANE_JAVA_BIN);

struct Run
{
    int exitCode = -1;
    QString output;
};

Run aapt(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(CORVANE_AAPT), arguments);
    Run run;
    if (!process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

// Packages the manifest and dumps it; empty on failure, with the reason in *error.
QString packageAndDump(const QString &manifest, const QString &directory, QString *error)
{
    const QString apk = directory + u"/manifest.apk"_s;
    const Run packaged = aapt({u"package"_s, u"-f"_s, u"-M"_s, manifest, u"-I"_s, frameworkResources, u"-F"_s, apk});
    if (packaged.exitCode != 0) {
        *error = packaged.output;
        return QString();
    }
    const Run dumped = aapt({u"dump"_s, u"xmltree"_s, apk, u"AndroidManifest.xml"_s});
    if (dumped.exitCode != 0) {
        *error = dumped.output;
        return QString();
    }
    return dumped.output;
}

// The lines of an element's subtree in aapt's dump, from "E: name" on to
// the next line indented as much or less.
QString element(const QString &dump, const QString &name, const QString &withName)
{
    const QStringList lines = dump.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString trimmed = lines[i].trimmed();
        if (!trimmed.startsWith(u"E: "_s + name + u" "_s))
            continue;
        const qsizetype indent = lines[i].indexOf(u'E');
        QStringList subtree{lines[i]};
        for (qsizetype j = i + 1; j < lines.size(); ++j) {
            const qsizetype next = lines[j].indexOf(lines[j].trimmed().left(1));
            if (lines[j].trimmed().isEmpty() || next <= indent)
                break;
            subtree.append(lines[j]);
        }
        const QString joined = subtree.join(u'\n');
        if (withName.isEmpty() || joined.contains(u"android:name(0x01010003)=\""_s + withName + u'"'))
            return joined;
    }
    return QString();
}

} // namespace

class tst_AndroidManifest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void entries_data();
    void entries();
    void exampleIsQtsTemplate();
    void aarNamesItsPackage();
    void unknownAttributeFails();
    void fragmentMatchesExample();

private:
    QTemporaryDir m_work;
    QString m_exampleDump;
    QString m_aarDump;
    QString m_aarManifest;
};

void tst_AndroidManifest::initTestCase()
{
    QVERIFY(m_work.isValid());
    QVERIFY2(QFile::exists(frameworkResources), "android-framework-res is not installed");
    QFile example(manifestDirectory + u"/AndroidManifest.xml"_s);
    QVERIFY(example.open(QIODevice::ReadOnly));
    QByteArray withNamespace = example.readAll();
    const QByteArray opening = "<manifest xmlns:android=\"http://schemas.android.com/apk/res/android\"";
    QVERIFY(withNamespace.contains(opening));
    withNamespace.replace(opening, opening + " package=\"org.example.chat\"");
    // What androiddeployqt fills in before the build sees the manifest.
    withNamespace.replace("-- %%INSERT_VERSION_CODE%% --", "1").replace("-- %%INSERT_VERSION_NAME%% --", "1.0");
    withNamespace.replace("-- %%INSERT_APP_NAME%% --", "Chat").replace("-- %%INSERT_APP_LIB_NAME%% --", "chat");
    withNamespace.replace("-- %%INSERT_APP_ARGUMENTS%% --", "");
    QVERIFY(!withNamespace.contains("%%INSERT_APP"));
    QVERIFY(QDir(m_work.path()).mkpath(u"example"_s));
    QFile copy(m_work.path() + u"/example/AndroidManifest.xml"_s);
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(withNamespace);
    copy.close();
    QString error;
    m_exampleDump = packageAndDump(copy.fileName(), m_work.path(), &error);
    QVERIFY2(!m_exampleDump.isEmpty(), qPrintable(error));

    // The AAR's manifest, as the installed AAR holds it.
    QVERIFY(QDir(m_work.path()).mkpath(u"aar"_s));
    QProcess extract;
    extract.setWorkingDirectory(m_work.path() + u"/aar"_s);
    extract.start(javaBin + u"/jar"_s, {u"xf"_s, aar, u"AndroidManifest.xml"_s});
    QVERIFY(extract.waitForFinished(60000) && extract.exitStatus() == QProcess::NormalExit && extract.exitCode() == 0);
    m_aarManifest = m_work.path() + u"/aar/AndroidManifest.xml"_s;
    m_aarDump = packageAndDump(m_aarManifest, m_work.path(), &error);
    QVERIFY2(!m_aarDump.isEmpty(), qPrintable(error));
}

void tst_AndroidManifest::entries_data()
{
    QTest::addColumn<QString>("dump");
    QTest::newRow("complete example") << m_exampleDump;
    QTest::newRow("corvane-android.aar") << m_aarDump;
}

void tst_AndroidManifest::entries()
{
    QFETCH(QString, dump);
    const QString m_dump = dump;
    const QString exported = u"android:exported(0x01010010)=(type 0x12)0xffffffff"_s;
    const QString notExported = u"android:exported(0x01010010)=(type 0x12)0x0"_s;

    const QString receiver = element(m_dump, u"receiver"_s, u"org.quarn.corvane.MessageReceiver"_s);
    QVERIFY2(receiver.contains(exported), qPrintable(receiver));
    for (const QString &action : {u"NEW_ENDPOINT"_s, u"REGISTRATION_FAILED"_s, u"MESSAGE"_s, u"UNREGISTERED"_s})
        QVERIFY2(receiver.contains(u"=\"org.unifiedpush.android.connector."_s + action + u'"'), qPrintable(action));

    const QString service = element(m_dump, u"service"_s, u"org.quarn.corvane.RaiseToForegroundService"_s);
    QVERIFY2(service.contains(exported), qPrintable(service));
    QVERIFY(service.contains(u"\"org.unifiedpush.android.connector.RAISE_TO_FOREGROUND\""_s));

    const QString link = element(m_dump, u"activity"_s, u"org.quarn.corvane.LinkActivity"_s);
    QVERIFY2(link.contains(notExported), qPrintable(link));
    QVERIFY(!link.contains(u"intent-filter"_s));

    const QString queries = element(m_dump, u"queries"_s, QString());
    QVERIFY2(queries.contains(u"\"org.unifiedpush.android.distributor.REGISTER\""_s), qPrintable(queries));
    QVERIFY(queries.contains(u"\"android.intent.action.VIEW\""_s));
    QVERIFY(queries.contains(u"android:scheme(0x01010027)=\"unifiedpush\""_s));
    QVERIFY(queries.contains(u"android:host(0x01010028)=\"link\""_s));
}

void tst_AndroidManifest::exampleIsQtsTemplate()
{
    QFile example(manifestDirectory + u"/AndroidManifest.xml"_s);
    QVERIFY(example.open(QIODevice::ReadOnly));
    // The elements and attributes, without the comments that explain them.
    const QString text = QString::fromUtf8(example.readAll()).remove(QRegularExpression(u"<!--.*?-->"_s,
                                                                           QRegularExpression::DotMatchesEverythingOption));
    QVERIFY(text.contains(u"<manifest"_s));
    QVERIFY(!text.contains(u"package="_s));
    QVERIFY(!text.contains(u"<uses-sdk"_s));
    const QString application = element(m_exampleDump, u"application"_s, QString());
    QVERIFY(application.contains(u"=\"org.qtproject.qt.android.bindings.QtApplication\""_s));
    const QString activity = element(m_exampleDump, u"activity"_s, u"org.qtproject.qt.android.bindings.QtActivity"_s);
    QVERIFY2(activity.contains(u"\"android.intent.action.MAIN\""_s), qPrintable(activity));
    QVERIFY(activity.contains(u"=\"android.app.lib_name\""_s));
}

// A library manifest names its package (the AAR's namespace) and the
// minimum level it runs on, which the merger holds the application to.
void tst_AndroidManifest::aarNamesItsPackage()
{
    const QString manifest = element(m_aarDump, u"manifest"_s, QString());
    QVERIFY2(manifest.contains(u"A: package=\"org.quarn.corvane\""_s), qPrintable(manifest.left(400)));
    const QString usesSdk = element(m_aarDump, u"uses-sdk"_s, QString());
    QVERIFY2(usesSdk.contains(u"android:minSdkVersion(0x0101020c)=(type 0x10)0x17"_s), qPrintable(usesSdk));
}

// So that the packaging above is a check: aapt refuses what the platform's
// attribute table lacks.
void tst_AndroidManifest::unknownAttributeFails()
{
    QFile example(m_aarManifest);
    QVERIFY(example.open(QIODevice::ReadOnly));
    QByteArray broken = example.readAll();
    broken.replace("android:exported=\"false\"", "android:exportedd=\"false\"");
    // aapt takes a manifest only under its own name.
    QVERIFY(QDir(m_work.path()).mkpath(u"broken"_s));
    QFile copy(m_work.path() + u"/broken/AndroidManifest.xml"_s);
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(broken);
    copy.close();
    QString error;
    QVERIFY(packageAndDump(copy.fileName(), m_work.path(), &error).isEmpty());
    QVERIFY2(error.contains(u"exportedd"_s), qPrintable(error));
}

void tst_AndroidManifest::fragmentMatchesExample()
{
    QFile fragment(manifestDirectory + u"/corvane-manifest-fragment.xml"_s);
    QFile example(manifestDirectory + u"/AndroidManifest.xml"_s);
    QVERIFY(fragment.open(QIODevice::ReadOnly));
    QVERIFY(example.open(QIODevice::ReadOnly));
    const QString exampleText = QString::fromUtf8(example.readAll());
    // Every element line of the fragment, between <queries> and </application>, stands in the example.
    bool inside = false;
    int compared = 0;
    for (const QByteArray &line : fragment.readAll().split('\n')) {
        const QString trimmed = QString::fromUtf8(line).trimmed();
        if (trimmed.startsWith(u"<queries"_s))
            inside = true;
        if (!inside || trimmed.startsWith(u"<!--"_s) || trimmed == u"<application>"_s || trimmed.isEmpty())
            continue;
        QVERIFY2(exampleText.contains(trimmed), qPrintable(trimmed));
        ++compared;
        if (trimmed == u"</application>"_s)
            break;
    }
    QVERIFY(compared > 20);
}

QTEST_GUILESS_MAIN(tst_AndroidManifest)
#include "tst_androidmanifest.moc"
