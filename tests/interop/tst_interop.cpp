// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include <Corvane/contentencryption.h>

#include "interopvalues.h"
#include "messageencryption_p.h"

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QRegularExpression>
#include <QtTest/QTest>

using Corvane::ContentEncryption;
using namespace Corvane::Testing;

// Round-trips messages between Corvane and a script run by Node, in both directions, so that each
// side has to read what the other wrote. A row picks the direction, the content and padding
// lengths and the kind of receiver key. The test makes new receiver keys, lets one side encrypt
// and the other decrypt, then checks the exact length of the message as well as the content. Keys,
// content and results cross the process border as base64url text.
class tst_Interop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void roundTrip_data();
    void roundTrip();

private:
    // Runs ece.js with base64url arguments and returns its decoded output.
    bool runEce(const QStringList &arguments, QByteArray *output);
};

bool tst_Interop::runEce(const QStringList &arguments, QByteArray *output)
{
    QProcess node;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NODE_PATH"), QStringLiteral(CORVANE_INTEROP_NODE_PATH));
    node.setProcessEnvironment(environment);
    node.start(QStringLiteral(CORVANE_NODE_EXECUTABLE),
               QStringList{QStringLiteral(CORVANE_INTEROP_SCRIPT)} + arguments);
    // QVERIFY2 and QCOMPARE leave the function they stand in with a plain return, which does not
    // fit one that returns bool, so they run in a lambda. The check after it turns a recorded
    // failure into false.
    [&] {
        QVERIFY2(node.waitForFinished(60000), qPrintable(node.errorString()));
        QCOMPARE(node.exitStatus(), QProcess::NormalExit);
        QVERIFY2(node.exitCode() == 0, node.readAllStandardError().constData());
    }();
    if (QTest::currentTestFailed())
        return false;
    // With strict decoding an illegal character in the output gives false. The trim comes first
    // because a line end would count as such a character.
    const auto decoded = QByteArray::fromBase64Encoding(
            node.readAllStandardOutput().trimmed(),
            QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    *output = *decoded;
    return bool(decoded);
}

void tst_Interop::init()
{
    // The pattern matches any text, so a single warning fails the row. Qt Test drops such patterns
    // after each test function, hence the call in init().
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void tst_Interop::roundTrip_data()
{
    QTest::addColumn<bool>("httpEceSends"); // otherwise Corvane's encryptor sends to http_ece
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("paddingLength");
    QTest::addColumn<bool>("shortScalar"); // a private key stored in fewer than 32 bytes

    // A body holds 86 header bytes, the content, the delimiter, the padding and
    // the 16-byte tag, so 3993 bytes of content (or of content and padding
    // together) fill the 4096 bytes that every push service carries (RFC 8030 §7.2).
    struct Row
    {
        const char *name;
        int size;
        int paddingLength;
        bool shortScalar;
    };
    const Row rows[] = {
        {"empty", 0, 0, false},
        {"1 byte", 1, 0, false},
        {"100 bytes", 100, 0, false},
        {"3993 bytes", 3993, 0, false},
        {"empty, 64 padding", 0, 64, false},
        {"100 bytes, 50 padding", 100, 50, false},
        {"3000 bytes, 993 padding", 3000, 993, false},
        {"100 bytes, short private key", 100, 0, true},
    };
    // The eight rows run once per direction, which makes 16; the prefix keeps their names
    // distinct.
    for (const bool httpEceSends : {true, false}) {
        for (const Row &row : rows) {
            QTest::addRow("%s: %s", httpEceSends ? "http_ece to Corvane" : "Corvane to http_ece",
                          row.name)
                    << httpEceSends << row.size << row.paddingLength << row.shortScalar;
        }
    }
}

void tst_Interop::roundTrip()
{
    QFETCH(bool, httpEceSends);
    QFETCH(int, size);
    QFETCH(int, paddingLength);
    QFETCH(bool, shortScalar);

    const ContentEncryption receiver = receiverKeys(shortScalar);
    QVERIFY(receiver.hasKeys());
    // receiverKeys() gives up after 4096 tries and then returns a 32-byte key; this stops the row
    // from passing without testing a short one.
    QVERIFY(!shortScalar || receiver.privateKey().size() < 32);
    QByteArray message;
    QByteArray received;
    if (httpEceSends) {
        QVERIFY(runEce({QStringLiteral("encrypt"), base64Url(receiver.publicKey()),
                        base64Url(receiver.authSecret()), base64Url(content(size)),
                        QString::number(paddingLength)},
                       &message));
        received = receiver.decrypt(message);
    } else {
        Corvane::MessageEncryption::Options options;
        options.paddingLength = paddingLength;
        message = Corvane::MessageEncryption::encrypt(content(size), receiver.publicKey(),
                                                   receiver.authSecret(), options);
        QVERIFY(runEce({QStringLiteral("decrypt"), base64Url(receiver.privateKey()),
                        base64Url(receiver.authSecret()), base64Url(message)},
                       &received));
    }
    // With 100 bytes of content and 50 of padding this is 86 + 100 + 1 + 50 + 16 = 253.
    QCOMPARE(message.size(), 86 + size + 1 + paddingLength + 16);
    QCOMPARE(received, content(size));
}

QTEST_GUILESS_MAIN(tst_Interop)
#include "tst_interop.moc"
