// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include <Corvane/connector.h>

#include "../connector/javareceiver.h"
#include "distributorcontrol.h"
#include "jvmtestmain.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace Corvane;
using namespace Corvane::Testing;
using namespace Qt::StringLiterals;

namespace {

// Checks that messages encrypted by a separate Node script come out of the connector as the
// plaintext that went in. initTestCase() registers one connector, and the data rows share its keys
// and token. For each row the keys and plaintext go to the script as unpadded base64url arguments,
// the body comes back on standard output in the same form, and JavaReceiver delivers it.
constexpr auto base64url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// A message from http_ece, a sender that no one here wrote.
QByteArray encryptWithHttpEce(const QByteArray &plaintext, const QByteArray &publicKey,
                              const QByteArray &authSecret, int padding)
{
    QProcess node;
    // A process environment set by hand replaces the inherited one, so it starts from a copy and
    // adds NODE_PATH.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"NODE_PATH"_s, QString::fromUtf8(CORVANE_INTEROP_NODE_PATH));
    node.setProcessEnvironment(environment);
    node.start(QString::fromUtf8(CORVANE_NODE_EXECUTABLE),
               {QString::fromUtf8(CORVANE_INTEROP_SCRIPT), u"encrypt"_s,
                QString::fromLatin1(publicKey.toBase64(base64url)),
                QString::fromLatin1(authSecret.toBase64(base64url)),
                QString::fromLatin1(plaintext.toBase64(base64url)), QString::number(padding)});
    // waitForFinished() is also false when the program never started. Each failure ends as an
    // empty body, which fromHttpEce() checks for.
    if (!node.waitForFinished(30000) || node.exitCode() != 0) {
        qWarning("ece.js failed: %s", node.readAllStandardError().constData());
        return QByteArray();
    }
    return QByteArray::fromBase64(node.readAllStandardOutput().trimmed(), base64url);
}

} // namespace

// Messages an independent Web Push sender encrypted for a connector's
// published keys, delivered through the "message" native, arrive decrypted.
class tst_RoundTrip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void fromHttpEce_data();
    void fromHttpEce();

private:
    // A pointer, because the connector may only be made after initTestCase() has cleared the
    // stored state.
    std::unique_ptr<Connector> m_connector;
    QString m_token;
};

void tst_RoundTrip::initTestCase()
{
    QDir(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)).removeRecursively();
    DistributorControl::reset();
    DistributorControl::setSelected(u"org.example.distributor"_s);
    m_connector = std::make_unique<Connector>(u"roundtrip"_s);
    m_token = registerAndAnswer(*m_connector, u"https://push.example/UP?t"_s);
    QCOMPARE(m_connector->state(), Connector::Registered);
}

void tst_RoundTrip::cleanup()
{
    // Runs after each row, so a warning is counted against the row that caused it.
    CORVANE_VERIFY_NO_JNI_WARNINGS();
}

void tst_RoundTrip::fromHttpEce_data()
{
    QTest::addColumn<QByteArray>("plaintext");
    QTest::addColumn<int>("padding");

    QTest::newRow("one byte") << QByteArray("x") << 0;
    QTest::newRow("text with padding") << QByteArray("Hello, push!") << 37;
    // The length is given because the data holds a zero byte, where a plain C string would end. In
    // aes128gcm 0x02 also marks the end of the last record's data, so the padding has to be
    // stripped from the back.
    QTest::newRow("binary, holds 0x02") << QByteArray("\x02\x00\x02\xff\x02", 5) << 3;
    QTest::newRow("100 bytes") << QByteArray(100, 'a') << 0;
    QTest::newRow("4000 bytes") << QByteArray(4000, 'z') << 0;
    // 4000 bytes, 79 of padding, 1 delimiter and a 16 byte tag make 4096, a full record.
    QTest::newRow("fills the record") << QByteArray(4000, 'q') << 79;
}

void tst_RoundTrip::fromHttpEce()
{
    QFETCH(QByteArray, plaintext);
    QFETCH(int, padding);
    // Holds only until the test function ends, so it is set here and not in initTestCase().
    QTest::failOnWarning(QRegularExpression(u".*"_s));

    const QByteArray body = encryptWithHttpEce(plaintext, m_connector->contentEncryptionPublicKey(),
                                               m_connector->contentEncryptionAuthSecret(), padding);
    QVERIFY(!body.isEmpty());
    // The spy must be connected before the delivery. The count is read without waiting, as the
    // message arrives within the call.
    QSignalSpy received(m_connector.get(), &Connector::messageReceived);
    // An id of its own: a repeated id is delivered once.
    JavaReceiver::message(m_token, body, QString::fromUtf8(QTest::currentDataTag()));
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.first().first().toByteArray(), plaintext);
}

CORVANE_JVM_TEST_MAIN(tst_RoundTrip)
#include "tst_roundtrip.moc"
