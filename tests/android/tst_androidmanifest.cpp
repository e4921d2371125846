// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// The installed manifest example, packaged by aapt against the platform's
// framework resources (Debian's android-framework-res, API level 29): an
// attribute the platform does not know fails the packaging. Read back with
// aapt dump xmltree, it holds what the Java side needs, and the fragment an
// application merges holds the same entries.

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

using namespace Qt::StringLiterals;

namespace {

const QString frameworkResources = QStringLiteral(CORVANE_FRAMEWORK_RES);
const QString manifestDirectory = QStringLiteral(CORVANE_MANIFEST_DIR);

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
    void examplePackages();
    void unknownAttributeFails();
    void fragmentMatchesExample();

private:
    QTemporaryDir m_work;
    QString m_dump;
};

void tst_AndroidManifest::initTestCase()
{
    QVERIFY(m_work.isValid());
    QVERIFY2(QFile::exists(frameworkResources), "android-framework-res is not installed");
    QString error;
    m_dump = packageAndDump(manifestDirectory + u"/AndroidManifest.xml"_s, m_work.path(), &error);
    QVERIFY2(!m_dump.isEmpty(), qPrintable(error));
}

void tst_AndroidManifest::examplePackages()
{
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

// So that the packaging above is a check: aapt refuses what the platform's
// attribute table lacks.
void tst_AndroidManifest::unknownAttributeFails()
{
    QFile example(manifestDirectory + u"/AndroidManifest.xml"_s);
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
