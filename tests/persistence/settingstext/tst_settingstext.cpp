// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// The state file's text is written without QSettings but must stay what
// QSettings writes and reads: the same text for the same entries, and every
// value read back as it was.

#include "settingstext_p.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSettings>
#include <QtCore/QSize>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>
#include <QtTest/QTest>

using namespace Corvane::SettingsText;
using namespace Qt::StringLiterals;


// Holds iniText() against QSettings in two directions. In one, a map is saved by QSettings and the
// file's bytes are compared with what iniText() makes of the same map; in the other, iniText()
// output goes to a file that QSettings parses. Qt Test runs initTestCase() first and then each
// test once per row of its _data() function. Both tests draw on the same special texts and byte
// arrays, and each row works on a new file in one shared temporary directory.
class tst_SettingsText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sameTextAsQSettings_data();
    void sameTextAsQSettings();
    void readBackAsWritten_data();
    void readBackAsWritten();

private:
    // A new name for every file: QSettings keeps what it read of each path.
    QString newPath();

    // Holds the file of each row and is deleted with its contents when the test object goes.
    QTemporaryDir m_directory;
    int m_files = 0;
};

namespace {

// A file that can't be opened gives an empty array, just like an empty file, so callers have to
// check for that.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The byte at index i has the value i, so a slice such as mid(120, 16) is the values 120 to 135,
// on both sides of the ASCII limit.
QByteArray allBytes()
{
    QByteArray bytes;
    // The counter is an int because an 8-bit one would wrap before reaching 256 and never end the
    // loop.
    for (int value = 0; value < 256; ++value)
        bytes += char(value);
    return bytes;
}

// Text values that need every rule of the writer, each with its row name.
QList<std::pair<const char *, QString>> specialTexts()
{
    // A \x escape takes in every hex digit after it, so "\x01" "abc09F" is split to keep the
    // control character apart from the digits. The NUL rows are built from QChar(0), since a C
    // string would end there.
    return {
        {"empty", QString()},
        {"comma", u"Chat, with friends"_s},
        {"semicolon", u"a;b"_s},
        {"equals sign", u"x=y"_s},
        {"double quotes", u"say \"hi\""_s},
        {"backslash", u"back\\slash"_s},
        {"leading space", u" leading"_s},
        {"trailing space", u"trailing "_s},
        {"only spaces", u"   "_s},
        {"tab, newline, return", u"tab\there\nline\r\n"_s},
        {"control characters", QString::fromLatin1("\x01\x07\x08\x0b\x0c\x1b\x1f")},
        {"control then hex digits", QString::fromLatin1("\x01" "abc09F")},
        {"NUL then digits", QString(QChar(0)) + u"12ab"_s},
        {"NUL inside", u"a"_s + QChar(0) + u"b"_s},
        {"at sign first", u"@home"_s},
        {"two at signs first", u"@@twice"_s},
        {"looks like a byte array", u"@ByteArray(not bytes)"_s},
        {"looks like a variant", u"@Variant(\\0\\0\\0\\x2)"_s},
        {"DEL and C1", QString(QChar(0x7f)) + QChar(0x85) + QChar(0x9f)},
        {"Latin-1 and beyond", u"é ß € ☃ 😀 𝄞"_s},
        {"URL", u"https://push.example/message?token=a%2Fb&x=1#frag"_s},
    };
}

QList<std::pair<const char *, QByteArray>> specialBytes()
{
    // The explicit length 4 keeps the leading NUL and the three characters after it; without it
    // the array would be empty. The split literals stop the escapes from taking in the digits that
    // follow.
    return {
        {"no bytes", QByteArray("")},
        {"every byte value", allBytes()},
        {"NUL then hex digits", QByteArray("\0" "1fA", 4)},
        {"high byte then hex digits", QByteArray("\xff" "0a")},
        {"parentheses", QByteArray("(x))")},
        {"ends in a space", QByteArray("bytes ")},
        {"quote and backslash", QByteArray("\"\\")},
        {"text with a comma", QByteArray("a,b")},
    };
}

} // namespace

void tst_SettingsText::initTestCase()
{
    // A failure here makes Qt Test skip all the test functions, which would have nowhere to write.
    QVERIFY(m_directory.isValid());
}

QString tst_SettingsText::newPath()
{
    return m_directory.filePath(QString::number(++m_files) + u".ini"_s);
}

void tst_SettingsText::sameTextAsQSettings_data()
{
    QTest::addColumn<QVariantMap>("settings");

    // The first byte stays 4 because the loop starts at 1. The others are i * 37 cut to 8 bits: 37
    // for i = 1, and 259 - 256 = 3 for i = 7, a fixed mix of control, printable and high bytes.
    QByteArray publicKey(65, '\x04');
    for (int i = 1; i < 65; ++i)
        publicKey[i] = char(i * 37);
    QTest::newRow("a state file")
        << QVariantMap{{u"Client/Token"_s, u"{6f1c2a1e-0b1d-4a52-9d3e-8a7b6c5d4e3f}"_s},
                   {u"Client/Endpoint"_s, u"https://push.example/message?token=abc"_s},
                   {u"Client/Description"_s, u"Chat, with friends"_s},
                   {u"Client/VapidRequired"_s, true},
                   {u"Client/VapidPublicKey"_s,
                    u"BCVxsr7N_eNgVRqvHtD0zTZsEc6-VV-JvLexhqUzORcxaOzi6-AYWXvTBHm4bjyPjs7Vd8pZGH6SRpkNtoIAiw4"_s},
                   {u"Client/ContentEncryptionPublicKey"_s, publicKey},
                   {u"Client/ContentEncryptionPrivateKey"_s, allBytes().mid(200, 32)},
                   {u"Client/contentEncryptionAuthSecret"_s, allBytes().mid(120, 16)}};
    QTest::newRow("state without keys")
        << QVariantMap{{u"Client/Token"_s, u"{t}"_s}, {u"Client/Endpoint"_s, QString()},
                   {u"Client/Description"_s, QString()}, {u"Client/VapidRequired"_s, false},
                   {u"Client/VapidPublicKey"_s, QString()}};

    QVariantMap texts;
    // Row names become plain keys, "tab, newline, return" turning into tab_newline_return, so this
    // row tests values and not key escaping. Names must stay distinct after this, or insert()
    // would replace an earlier entry.
    for (const auto &[name, text] : specialTexts())
        texts.insert(u"Client/"_s + QString::fromLatin1(name).replace(u' ', u'_').remove(u','), text);
    QTest::newRow("texts") << texts;

    QVariantMap bytes;
    for (const auto &[name, value] : specialBytes())
        bytes.insert(u"Client/"_s + QString::fromLatin1(name).replace(u' ', u'_').remove(u','), value);
    QTest::newRow("byte arrays") << bytes;

    // Lists of none, one and several items are separate cases because a comma-separated form can't
    // show a list shorter than two. The 64-bit numbers don't fit smaller types: -9000000000 is
    // beyond 32 bits, and 18000000000000000000 is beyond the signed 64-bit range.
    QTest::newRow("other types")
        << QVariantMap{{u"T/bool"_s, false},
                   {u"T/int"_s, -42},
                   {u"T/uint"_s, 42u},
                   {u"T/longlong"_s, Q_INT64_C(-9000000000)},
                   {u"T/ulonglong"_s, Q_UINT64_C(18000000000000000000)},
                   {u"T/double"_s, 0.1},
                   {u"T/float"_s, 1.5f},
                   {u"T/empty_list"_s, QStringList()},
                   {u"T/one_item_list"_s, QStringList{u"one"_s}},
                   {u"T/list"_s, QStringList{u"a"_s, u"b,c"_s, u"@d"_s, u" e "_s}},
                   {u"T/one_variant_list"_s, QVariantList{7}},
                   {u"T/variant_list"_s, QVariantList{7, u"seven"_s, QByteArray("7")}},
                   {u"T/rect"_s, QRect(1, -2, 30, 40)},
                   {u"T/size"_s, QSize(5, 6)},
                   {u"T/point"_s, QPoint(-7, 8)},
                   {u"T/date_time"_s, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC)},
                   {u"T/uuid"_s, QUuid::fromString(u"{6f1c2a1e-0b1d-4a52-9d3e-8a7b6c5d4e3f}"_s)},
                   {u"T/map"_s, QVariantMap{{u"k"_s, 1}}},
                   {u"T/invalid"_s, QVariant()}};
    // INI files keep keys without a group under [General], so "loose" and the real group "general"
    // must not run together. The map sorts its keys, so A/z follows A/x although it is listed
    // after B/sub/key.
    QTest::newRow("groups and names")
        << QVariantMap{{u"loose"_s, u"outside any group"_s},
                   {u"A/x"_s, 1},
                   {u"general/y"_s, 2},
                   {u"B/sub/key"_s, 3},
                   {u"A/z"_s, 4},
                   {u"B/with space"_s, 5},
                   {u"B/per%cent"_s, 6},
                   {u"B/dots.and-dashes_"_s, 7},
                   {u"B/é"_s, 8},
                   {u"B/☃"_s, 9},
                   {u"odd group ☃/k"_s, 10}};
}

void tst_SettingsText::sameTextAsQSettings()
{
    QFETCH(QVariantMap, settings);
    const QString path = newPath();
    {
        QSettings written(path, QSettings::IniFormat);
        for (auto setting = settings.cbegin(); setting != settings.cend(); ++setting)
            written.setValue(setting.key(), setting.value());
        // Writes the values out now, so that the status checked next covers the writing too.
        written.sync();
        QCOMPARE(written.status(), QSettings::NoError);
    }
    const QByteArray expected = contentsOf(path);
    // Tells a file that is missing or unreadable apart from a real difference in the text.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(iniText(settings), expected);
}

void tst_SettingsText::readBackAsWritten_data()
{
    // The column is a QVariant so that the type of each value reaches the test along with its
    // contents.
    QTest::addColumn<QVariant>("value");

    for (const auto &[name, text] : specialTexts())
        QTest::newRow(name) << QVariant(text);
    for (const auto &[name, bytes] : specialBytes())
        QTest::newRow(name) << QVariant(bytes);
    // QSettings itself would write these as U+FFFD; an escape brings them back.
    QTest::newRow("lone high surrogate") << QVariant(u"a"_s + QChar(0xd800) + u"b1"_s);
    QTest::newRow("lone low surrogate at the end") << QVariant(u"a"_s + QChar(0xdc00));
    // High then low would form a valid pair; in this order each one stands alone.
    QTest::newRow("surrogates in the wrong order") << QVariant(QString(QChar(0xdc00)) + QChar(0xd800));
    QTest::newRow("lone surrogate with NUL") << QVariant(QString(QChar(0xd800)) + QChar(0));
}

void tst_SettingsText::readBackAsWritten()
{
    QFETCH(QVariant, value);
    const QString path = newPath();
    {
        // The scope closes the file, which flushes it, before QSettings reads the path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(iniText({{u"Client/Value"_s, value}, {u"Client/After"_s, u"next"_s}}));
    }
    const QSettings settings(path, QSettings::IniFormat);
    QCOMPARE(settings.status(), QSettings::NoError);
    // Exactly these two keys may exist: a value whose text broke its line could show up as an
    // extra key or damage its neighbour.
    QCOMPARE(settings.allKeys(), (QStringList{u"Client/After"_s, u"Client/Value"_s}));
    const QVariant read = settings.value(u"Client/Value"_s);
    // The type is checked by itself because text can come back as something else: "Chat, with
    // friends" without quotes would be read as a list of two strings.
    QCOMPARE(read.metaType(), value.metaType());
    QCOMPARE(read, value);
    QCOMPARE(settings.value(u"Client/After"_s).toString(), u"next"_s);
}

QTEST_GUILESS_MAIN(tst_SettingsText)
#include "tst_settingstext.moc"
