// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include <Corvane/connector.h>
#include <Corvane/contentencryption.h>

#include "../connector/javareceiver.h"
#include "distributorcontrol.h"
#include "jvmtestmain.h"
#include "messageencryption_p.h"

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

using namespace Corvane;
using namespace Corvane::Testing;
using namespace Qt::StringLiterals;

namespace {

// Feeds push bodies to two registered connectors, one with key material and one without, and
// checks what each lets through. Setup registers both once; the data function then encrypts or
// damages bodies with the first connector's keys, and the test function runs once per row. A row
// with a reason expects one warning and no signal, a row without one expects exactly one signal,
// and either way the message must be acknowledged once.
constexpr char dropped[] = "Dropped a push message that could not be decrypted: ";

// Works on its own copy, so the shared valid body stays intact for later rows. The index must lie
// inside the array.
QByteArray flipBit(QByteArray bytes, qsizetype index)
{
    bytes[index] = char(bytes.at(index) ^ 0x01);
    return bytes;
}

} // namespace

// What reaches messageReceived for each kind of body, through the "message"
// native of a registered connector.
class tst_Delivery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void messages_data();
    void messages();

private:
    // Both registered; only the first was asked for its keys.
    std::unique_ptr<Connector> m_withKeys;
    std::unique_ptr<Connector> m_withoutKeys;
    QString m_withKeysToken;
    QString m_withoutKeysToken;
};

// Runs once, before messages_data(), which needs the registered connector's keys to build its
// rows.
void tst_Delivery::initTestCase()
{
    // Done before either connector exists, so neither can pick up settings left there by an
    // earlier run.
    QDir(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)).removeRecursively();
    DistributorControl::reset();
    DistributorControl::setSelected(u"org.example.distributor"_s);
    m_withKeys = std::make_unique<Connector>(u"keyed"_s);
    m_withoutKeys = std::make_unique<Connector>(u"keyless"_s);
    m_withKeysToken = registerAndAnswer(*m_withKeys, u"https://push.example/UP?k"_s);
    m_withoutKeysToken = registerAndAnswer(*m_withoutKeys, u"https://push.example/UP?n"_s);
    QCOMPARE(m_withKeys->state(), Connector::Registered);
    QCOMPARE(m_withoutKeys->state(), Connector::Registered);
    // An uncompressed P-256 point: one marker byte and two coordinates of 32 bytes. Never ask
    // m_withoutKeys for its key, or the rows without keys lose their meaning.
    QCOMPARE(m_withKeys->contentEncryptionPublicKey().size(), 65);
}

// Runs after each row, so a JNI warning is reported against the row that caused it.
void tst_Delivery::cleanup()
{
    CORVANE_VERIFY_NO_JNI_WARNINGS();
}

void tst_Delivery::messages_data()
{
    QTest::addColumn<bool>("withKeys");       // to the connector that has key material
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("delivered"); // what messageReceived carries
    QTest::addColumn<QByteArray>("reason");    // when dropped: the end of its one warning

    const QByteArray publicKey = m_withKeys->contentEncryptionPublicKey();
    const QByteArray authSecret = m_withKeys->contentEncryptionAuthSecret();
    const QByteArray content = "meet at noon";
    const QByteArray valid = Corvane::MessageEncryption::encrypt(content, publicKey, authSecret);
    // Pins the layout that the offsets below rely on. The header has 16 bytes of salt, 4 of record
    // size, 1 of key id length and 65 of key id, making 86. Then come 12 bytes of content, 1
    // delimiter and a 16-byte tag, 115 in all.
    QCOMPARE(valid.size(), 86 + content.size() + 1 + 16);
    Corvane::MessageEncryption::Options raw;
    raw.rawRecord = true;
    Corvane::MessageEncryption::Options rs8192;
    rs8192.recordSize = 8192;
    // Made with every step right but the one the row names.
    const QByteArray tag = "its authentication tag does not match";

    QTest::newRow("tampered tag") << true << flipBit(valid, valid.size() - 1) << QByteArray() << tag;
    // Offset 86 is the first encrypted byte, just past the header.
    QTest::newRow("tampered ciphertext") << true << flipBit(valid, 86) << QByteArray() << tag;
    QTest::newRow("wrong auth secret")
        << true << Corvane::MessageEncryption::encrypt(content, publicKey, QByteArray(16, '\x11')) << QByteArray() << tag;
    QTest::newRow("for other keys")
        << true << Corvane::MessageEncryption::encrypt(content, ContentEncryption::generateKeys().publicKey(), authSecret)
        << QByteArray() << tag;
    // The 28 bytes left after the header are still enough for a tag, so the loss shows only as a
    // mismatch.
    QTest::newRow("truncated body, last byte") << true << valid.chopped(1) << QByteArray() << tag;
    // Leaves 14 bytes after the header, fewer than a tag alone needs, so the length gives it away
    // before any decryption.
    QTest::newRow("truncated body, inside the tag")
        << true << valid.left(100) << QByteArray() << QByteArray("it is truncated");
    QTest::newRow("truncated body, header alone")
        << true << valid.left(86) << QByteArray() << QByteArray("it is truncated");
    // Offset 85 is the last byte of the key id. The leading 0x04 stays, so the body still looks
    // encrypted and is dropped instead of passed on.
    QTest::newRow("off-curve key id")
        << true << flipBit(valid, 21 + 64) << QByteArray()
        << QByteArray("its key id is not a point of P-256");
    QTest::newRow("rs 8192") << true << Corvane::MessageEncryption::encrypt(content, publicKey, authSecret, rs8192)
                             << QByteArray() << QByteArray("its record size is not 4096");
    // Overwrites the four record size bytes after encryption, leaving the rest of the body as it
    // was.
    QTest::newRow("rs 0") << true
                          << QByteArray(valid).replace(16, 4, QByteArray(4, '\0'))
                          << QByteArray() << QByteArray("its record size is not 4096");
    // The explicit length keeps the two zero bytes at the end. Skipping back over them as padding
    // ends at "c", which is not a delimiter.
    QTest::newRow("no padding delimiter")
        << true << Corvane::MessageEncryption::encrypt(QByteArray("abc\0\0", 5), publicKey, authSecret, raw)
        << QByteArray() << QByteArray("it has no padding delimiter");

    // Not shaped as "aes128gcm": pushes sent unencrypted arrive as sent.
    const QByteArray text = R"({"title":"Plain","body":"sent without encryption, as some servers do"})";
    QTest::newRow("plain text") << true << text << text << QByteArray();
    // "A" is 65 and sits at offset 20, where the key id length would be, but the next byte is "y"
    // and not 0x04, so this is still plain text.
    QTest::newRow("plain text, idlen byte 65")
        << true << QByteArray(20, 'x') + "A" + QByteArray(100, 'y')
        << QByteArray(20, 'x') + "A" + QByteArray(100, 'y') << QByteArray();
    const QByteArray binary("\x00\x01\x02\xff\x04", 5);
    QTest::newRow("short binary") << true << binary << binary << QByteArray();
    // These 40 bytes end within the header, so the body is not taken for an encrypted one; the
    // 86-byte row above has a whole header and is dropped.
    QTest::newRow("header cut before the key id")
        << true << valid.left(40) << valid.left(40) << QByteArray();
    QTest::newRow("key id not an uncompressed point")
        << true << QByteArray(valid).replace(21, 1, "\x02") << QByteArray(valid).replace(21, 1, "\x02")
        << QByteArray();
    // Both this row and the dropped ones have an empty delivered column; the empty reason is what
    // says that a signal must come.
    QTest::newRow("empty body") << true << QByteArray() << QByteArray() << QByteArray();

    QTest::newRow("valid") << true << valid << content << QByteArray();
    QTest::newRow("valid, padded") << true << Corvane::MessageEncryption::encrypt(content, publicKey, authSecret, [] {
        Corvane::MessageEncryption::Options padded;
        padded.paddingLength = 300;
        return padded;
    }()) << content << QByteArray();
    QTest::newRow("valid, empty content")
        << true << Corvane::MessageEncryption::encrypt(QByteArray(), publicKey, authSecret) << QByteArray()
        << QByteArray();

    // Without key material nothing is decrypted: any body arrives as sent.
    QTest::newRow("no keys, encrypted body") << false << valid << valid << QByteArray();
    QTest::newRow("no keys, tampered body")
        << false << flipBit(valid, 86) << flipBit(valid, 86) << QByteArray();
}

void tst_Delivery::messages()
{
    QFETCH(bool, withKeys);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, delivered);
    QFETCH(QByteArray, reason);

    Connector &connector = withKeys ? *m_withKeys : *m_withoutKeys;
    Connector &other = withKeys ? *m_withoutKeys : *m_withKeys;
    const QString token = withKeys ? m_withKeysToken : m_withoutKeysToken;
    // The expected warning must appear, or the test fails; any other warning fails it through
    // failOnWarning().
    if (!reason.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QByteArray(dropped + reason).constData());
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    // Clears the calls recorded so far, since the last check compares the complete list.
    DistributorControl::reset();

    QSignalSpy received(&connector, &Connector::messageReceived);
    QSignalSpy otherReceived(&other, &Connector::messageReceived);
    QVERIFY(received.isValid());
    const QString id = QString::fromUtf8(QTest::currentDataTag());
    // The checks follow without waiting, so the signal has to be emitted before this call returns.
    JavaReceiver::message(token, body, id);

    if (reason.isEmpty()) {
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.first().first().toByteArray(), delivered);
    } else {
        QCOMPARE(received.count(), 0);
    }
    QCOMPARE(otherReceived.count(), 0);
    // Dropped or not, the message is acknowledged, so it is not sent again.
    QCOMPARE(DistributorControl::calls(), (QList<QStringList>{{u"acknowledge"_s, token, id}}));
}

CORVANE_JVM_TEST_MAIN(tst_Delivery)
#include "tst_delivery.moc"
