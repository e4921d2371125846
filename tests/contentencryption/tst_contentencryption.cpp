// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include <Corvane/contentencryption.h>

#include "contentencryption_p.h"
#include "decryption_p.h"
#include "decryptor_p.h"
#include "eckey_p.h"
#include "keyagreement_p.h"
#include "keyderivation_p.h"
#include "logging_p.h"
#include "messageencryption_p.h"
#include "opensslerror_p.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtTest/QTest>

#include <openssl/err.h>
#include <openssl/hmac.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Corvane;

namespace {

// OpenSSL's one-shot HMAC-SHA-256, the reference for the library's MAC steps.
QByteArray oneShotHmac(const QByteArray &key, const QByteArray &data)
{
    // Left uninitialized because HMAC() either writes the whole 32-byte digest or returns null. In
    // the null case the caller gets an empty array, which fails any comparison with a real MAC.
    QByteArray mac(Sha256Size, Qt::Uninitialized);
    if (!HMAC(EVP_sha256(), key.constData(), int(key.size()),
              reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()),
              reinterpret_cast<unsigned char *>(mac.data()), nullptr))
        return QByteArray();
    return mac;
}

// The text of OpenSSL's error strings varies between versions, their shape does not.
QRegularExpression openSslErrorLine()
{
    // Eight upper-case hex digits between colons is the shape OpenSSL gives a formatted error
    // code. Matching only this start lets one pattern serve for log lines that are to be ignored
    // and for the text that takeOpenSslError() hands back.
    return QRegularExpression(QStringLiteral("^error:[0-9A-F]{8}:"));
}

// OpenSSL queues no error when the GCM tag does not match, so the warning
// carries the string of error code 0.
constexpr char TagMismatch[] = "error:00000000:lib(0)::reason(0)";

// Takes the array by value, so the shared vector it is called with stays intact. Only the lowest
// bit of one byte changes, for example 0x04 to 0x05, and the length stays the same. The index must
// lie inside the array.
QByteArray flipBit(QByteArray bytes, qsizetype index)
{
    bytes[index] = char(bytes.at(index) ^ 0x01);
    return bytes;
}

// Overwrites as many bytes as are put in, so the message keeps its length and later offsets stay
// valid. That holds as long as the new bytes fit between the index and the end.
QByteArray replaced(QByteArray bytes, qsizetype index, const QByteArray &with)
{
    return bytes.replace(index, with.size(), with);
}

// Switches the library category's warnings off for one scope.
class LogCategoryWarningsOff
{
public:
    LogCategoryWarningsOff()
    {
        // Filter rules are process-wide and a new set replaces the one installed before. The
        // assertion catches a category name that no longer matches the one logCategory() uses;
        // without it the rule would silently match nothing.
        QLoggingCategory::setFilterRules(QStringLiteral("org.quarn.corvane.client.warning=false"));
        Q_ASSERT(!logCategory().isWarningEnabled());
    }
    // Drops the rules altogether and does not bring back earlier ones, so two of these scopes must
    // not be nested: the inner one would switch the warnings on again for the rest of the outer
    // one.
    ~LogCategoryWarningsOff() { QLoggingCategory::setFilterRules(QString()); }
    // A copy would run the destructor a second time and end the silence before the original scope
    // is over.
    LogCategoryWarningsOff(const LogCategoryWarningsOff &) = delete;
    LogCategoryWarningsOff &operator=(const LogCategoryWarningsOff &) = delete;
};

} // namespace

// Qt Test runs each private slot, once per row when a matching _data slot exists. The tests check
// the library against two sources: the published vectors, for each stage from key agreement to
// plaintext, and messages made by MessageEncryption, for shapes and sizes the vectors do not
// cover. The vectors are loaded once, and one receiver built from them lends its key material to
// the tests that look below the public interface.
class tst_ContentEncryption : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before all other slots, including the _data ones, which already read the vectors to
    // build their rows.
    void initTestCase();
    void init();

    void rfc8291Decrypts();
    void rfc8291SharedSecret_data();
    void rfc8291SharedSecret();
    void rfc8291Derivation_data();
    void rfc8291Derivation();
    void rfc8291DerivedKeys();
    void hmacKeys_data();
    void hmacKeys();

    void refusals_data();
    void refusals();
    void warningCategories_data();
    void warningCategories();
    void padding_data();
    void padding();
    void roundTrip_data();
    void roundTrip();
    void decryptorIsReused();
    void concurrentDecryption();

    void keySizes_data();
    void keySizes();
    void withoutMaterial();
    void moveConstruction();
    void moveAssignment();
    void generateKeys();
    void reloadGeneratedKeys_data();
    void reloadGeneratedKeys();
    void loadEcKeyRefuses_data();
    void loadEcKeyRefuses();
    void leadingZeroPrivateKey();
    void randomBytes_data();
    void randomBytes();

private:
    // A byte string of RFC 8291 Appendix A, by its path in the vectors file.
    QByteArray rfc(const QString &path) const;
    ContentEncryption rfcReceiver() const;
    // The record of one RFC 8291 receiver, kept for the whole run.
    const KeyMaterial &rfcMaterial();

    // Filled by initTestCase() and not changed afterwards. Before that, lookups through rfc() give
    // empty arrays.
    QJsonObject m_rfc8291;
    // Holds no keys until rfcMaterial() is first called. References to its record are handed out,
    // so it must not be replaced once it has keys.
    ContentEncryption m_rfcReceiver;
};

// Follows the path one object at a time and decodes the "hex" member of the last one:
// "inputs/salt" steps into "inputs", then into "salt". A step that is missing turns into an empty
// JSON object, so a misspelled path ends as an empty array and not as an error.
QByteArray tst_ContentEncryption::rfc(const QString &path) const
{
    QJsonObject object = m_rfc8291;
    const QStringList keys = path.split(QLatin1Char('/'));
    for (const QString &key : keys)
        object = object.value(key).toObject();
    return QByteArray::fromHex(object.value(QLatin1String("hex")).toString().toLatin1());
}

// Builds a new receiver on each call, so a test may move from it or discard it without touching
// the shared one.
ContentEncryption tst_ContentEncryption::rfcReceiver() const
{
    return ContentEncryption(rfc(QStringLiteral("inputs/ua_public")),
                             rfc(QStringLiteral("inputs/ua_private")),
                             rfc(QStringLiteral("inputs/auth_secret")));
}

// Builds the receiver on first use, since the vectors are not loaded yet when the test object is
// constructed. Later calls return the same record, so whatever decryptor it keeps idle carries
// over from one test to the next.
const KeyMaterial &tst_ContentEncryption::rfcMaterial()
{
    if (!m_rfcReceiver.hasKeys())
        m_rfcReceiver = rfcReceiver();
    return *KeyMaterialAccess::of(m_rfcReceiver);
}

void tst_ContentEncryption::initTestCase()
{
    QFile file(QStringLiteral(CORVANE_WEBPUSH_VECTORS));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    // Malformed JSON or a missing member gives an empty object here, without an error. The size
    // check that follows turns this into a failure, and a failing initTestCase() stops the other
    // tests from running.
    m_rfc8291 = QJsonDocument::fromJson(file.readAll())
                        .object()
                        .value(QLatin1String("rfc8291_appendix_a"))
                        .toObject();
    // 144 bytes are 86 of header, 41 of plaintext, 1 delimiter and 16 of tag.
    QCOMPARE(rfc(QStringLiteral("body")).size(), 144);
}

// Runs before each test function and each data row. Qt Test forgets the rule at the end of a test
// function, so setting it once in initTestCase() would not be enough.
void tst_ContentEncryption::init()
{
    // Every expected warning is announced with ignoreMessage; any other fails.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

// Runs the published message through the public interface from end to end. MessageEncryption takes
// no part, so a mistake shared by the test's sender and the library's receiver cannot cancel
// itself out here.
void tst_ContentEncryption::rfc8291Decrypts()
{
    const ContentEncryption receiver = rfcReceiver();
    QVERIFY(receiver.hasKeys());
    QCOMPARE(receiver.decrypt(rfc(QStringLiteral("body"))), rfc(QStringLiteral("inputs/plaintext")));
}

void tst_ContentEncryption::rfc8291SharedSecret_data()
{
    QTest::addColumn<QByteArray>("ownPublic");
    QTest::addColumn<QByteArray>("ownPrivate");
    QTest::addColumn<QByteArray>("peerPublic");

    // ECDH gives both parties the same value, so the two rows swap the roles of the key pairs and
    // expect the one secret from the vectors.
    QTest::newRow("receiver side") << rfc(QStringLiteral("inputs/ua_public"))
                                   << rfc(QStringLiteral("inputs/ua_private"))
                                   << rfc(QStringLiteral("inputs/as_public"));
    QTest::newRow("sender side") << rfc(QStringLiteral("inputs/as_public"))
                                 << rfc(QStringLiteral("inputs/as_private"))
                                 << rfc(QStringLiteral("inputs/ua_public"));
}

void tst_ContentEncryption::rfc8291SharedSecret()
{
    QFETCH(QByteArray, ownPublic);
    QFETCH(QByteArray, ownPrivate);
    QFETCH(QByteArray, peerPublic);

    // Loading both keys on their own first separates a key that does not load from a key agreement
    // that goes wrong. The peer is loaded with an empty private key, which makes it a public-only
    // key.
    const EvpPkeyPtr own = loadEcKey(ownPublic, ownPrivate);
    const EvpPkeyPtr peer = loadEcKey(peerPublic, {});
    QVERIFY(own);
    QVERIFY(peer);
    // The key agreement that decryption uses.
    const KeyMaterial material{ownPublic, ownPrivate, {}, {}};
    // Declared after the material, so it is destroyed first and can still hand its decryptor back
    // to a living record. The auth secret is left empty, because the key agreement does not depend
    // on it.
    const BorrowedDecryptor decryptor(material);
    QVERIFY(decryptor.get());
    // Must come before agreeSecret(), which receives no peer key of its own and works with the
    // point decoded into the decryptor here.
    QVERIFY(decodeSenderPoint(*decryptor.get(), peerPublic));
    unsigned char secret[EcdhSecretSize];
    QVERIFY(agreeSecret(*decryptor.get(), secret));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(secret), EcdhSecretSize),
             rfc(QStringLiteral("intermediate/ecdh_secret")));
}

void tst_ContentEncryption::rfc8291Derivation_data()
{
    // The rows follow the derivation in order: the auth secret keys the ECDH secret, the result
    // keys key_info, the salt keys that result, and the last PRK keys both info strings. Inputs
    // come from the vectors and not from the row before, so one wrong step fails in its own row.
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("expected"); // a prefix of the HMAC

    // HKDF-Expand appends a block counter to the info, starting at 1. One 32-byte block covers the
    // outputs of 32, 16 and 12 bytes, so no second block is needed.
    const QByteArray counter(1, '\x01');
    QTest::newRow("PRK_key") << rfc(QStringLiteral("inputs/auth_secret"))
                             << rfc(QStringLiteral("intermediate/ecdh_secret"))
                             << rfc(QStringLiteral("intermediate/PRK_key"));
    QTest::newRow("IKM") << rfc(QStringLiteral("intermediate/PRK_key"))
                         << rfc(QStringLiteral("intermediate/key_info")) + counter
                         << rfc(QStringLiteral("intermediate/IKM"));
    QTest::newRow("PRK") << rfc(QStringLiteral("inputs/salt"))
                         << rfc(QStringLiteral("intermediate/IKM"))
                         << rfc(QStringLiteral("intermediate/PRK"));
    // CEK and NONCE share the key and differ in the info string. They are the first 16 and 12
    // bytes of their MACs, which is why the comparison works on a prefix.
    QTest::newRow("CEK") << rfc(QStringLiteral("intermediate/PRK"))
                         << rfc(QStringLiteral("intermediate/cek_info")) + counter
                         << rfc(QStringLiteral("intermediate/CEK"));
    QTest::newRow("NONCE") << rfc(QStringLiteral("intermediate/PRK"))
                           << rfc(QStringLiteral("intermediate/nonce_info")) + counter
                           << rfc(QStringLiteral("intermediate/NONCE"));
}

void tst_ContentEncryption::rfc8291Derivation()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, expected);

    // Checking the reference against the vectors first tells the two kinds of failure apart: a
    // wrong row fails here, a wrong library step fails in the last comparison.
    const QByteArray mac = oneShotHmac(key, data);
    QCOMPARE(mac.size(), Sha256Size);
    QCOMPARE(mac.left(expected.size()), expected);

    // The MAC step that decryption runs, keyed as it keys it.
    const BorrowedDecryptor decryptor(rfcMaterial());
    QVERIFY(decryptor.get());
    QByteArray out(Sha256Size, '\0');
    // Compared over all 32 bytes and not just the expected prefix, so an error in the part that
    // CEK and NONCE cut off shows as well.
    QVERIFY(hmacSha256(decryptor.get()->mac.get(), key, data,
                       reinterpret_cast<unsigned char *>(out.data())));
    QCOMPARE(out, mac);
}

void tst_ContentEncryption::rfc8291DerivedKeys()
{
    const KeyMaterial &material = rfcMaterial();
    const BorrowedDecryptor decryptor(material);
    QVERIFY(decryptor.get());
    DerivedSecrets secrets;
    const QByteArray ecdhSecret = rfc(QStringLiteral("intermediate/ecdh_secret"));
    QCOMPARE(ecdhSecret.size(), EcdhSecretSize);
    // Only the ECDH secret is filled in beforehand; the derivation has to produce the other fields
    // that are compared below.
    std::copy_n(ecdhSecret.constData(), EcdhSecretSize, secrets.ecdhSecret);
    // Twice, so that the second run starts from the contexts the first left.
    for (int run = 0; run < 2; ++run) {
        // The receiver's key goes before the sender's, the order in which key_info joins them.
        // Swapping the two would change IKM and everything derived from it.
        QVERIFY(deriveContentKeys(*decryptor.get(), material.publicKey,
                                  rfc(QStringLiteral("inputs/as_public")),
                                  rfc(QStringLiteral("inputs/salt")), secrets));
        const auto bytesOf = [](const unsigned char *data, qsizetype size) {
            return QByteArray(reinterpret_cast<const char *>(data), size);
        };
        QCOMPARE(bytesOf(secrets.prkKey, Sha256Size), rfc(QStringLiteral("intermediate/PRK_key")));
        QCOMPARE(bytesOf(secrets.ikm, Sha256Size), rfc(QStringLiteral("intermediate/IKM")));
        QCOMPARE(bytesOf(secrets.prk, Sha256Size), rfc(QStringLiteral("intermediate/PRK")));
        // AES-128-GCM takes a 16-byte key and a 12-byte nonce, so those lengths are compared and
        // not a whole SHA-256 output.
        QCOMPARE(bytesOf(secrets.cek, 16), rfc(QStringLiteral("intermediate/CEK")));
        QCOMPARE(bytesOf(secrets.nonce, 12), rfc(QStringLiteral("intermediate/NONCE")));
    }
    // Peeking leaves the queue as it is. An error left behind by a successful derivation could be
    // taken for the cause of a later failure.
    QCOMPARE(ERR_peek_error(), 0ul);
}

void tst_ContentEncryption::hmacKeys_data()
{
    // Keys one after another on one context, as a message keys it; "again"
    // reuses the key the context holds, as NONCE does after CEK.
    QTest::addColumn<QList<int>>("keyLengths"); // -1: again, under the held key

    QTest::newRow("16 bytes") << QList<int>{16};
    // HMAC allows a key of length zero, but an interface may read an empty key as "keep the
    // current one". This row tells the two apart.
    QTest::newRow("empty key") << QList<int>{0};
    // The SHA-256 block is 64 bytes. Keys up to that length are padded with zeros, longer ones are
    // replaced by their 32-byte hash, so 64 and 65 sit on either side of the switch.
    QTest::newRow("one block") << QList<int>{64};
    QTest::newRow("longer than a block, hashed first") << QList<int>{65};
    QTest::newRow("200 bytes") << QList<int>{200};
    QTest::newRow("again after a key") << QList<int>{32, -1};
    QTest::newRow("again twice") << QList<int>{16, -1, -1};
    // The keys from IKM onwards: PRK_key with 32 bytes, the salt with 16, PRK with 32 for CEK,
    // then PRK again for NONCE.
    QTest::newRow("a message's keys") << QList<int>{32, 16, 32, -1};
    // Anything of the 200-byte key that survived in the context would spoil the MAC under the
    // 16-byte key, or the repeat after it.
    QTest::newRow("shorter key after a longer") << QList<int>{200, 16, -1};
}

void tst_ContentEncryption::hmacKeys()
{
    QFETCH(QList<int>, keyLengths);

    const BorrowedDecryptor decryptor(rfcMaterial());
    QVERIFY(decryptor.get());
    // Fetched once, so all steps of a row run on the same context and each meets the state the
    // previous one left.
    EVP_MAC_CTX *context = decryptor.get()->mac.get();
    QByteArray key;
    for (qsizetype step = 0; step < keyLengths.size(); ++step) {
        // The step number makes the data differ each time, so a stale result from the step before
        // cannot pass.
        const QByteArray data = "what the key authenticates, step " + QByteArray::number(step);
        QByteArray out(Sha256Size, '\0');
        auto *mac = reinterpret_cast<unsigned char *>(out.data());
        // A negative length picks the overload without a key. The local key keeps its bytes from
        // the last keyed step, which the reference then uses, so a row must not begin with -1.
        if (keyLengths.at(step) < 0) {
            QVERIFY(hmacSha256(context, data, mac));
        } else {
            // The pattern depends on the step as well: step 0 starts 1, 8, 15 and step 1 starts 2,
            // 9, 16. Keys of equal length in one row therefore differ, and a skipped rekeying
            // shows.
            key = QByteArray(keyLengths.at(step), Qt::Uninitialized);
            for (int i = 0; i < key.size(); ++i)
                key[i] = char(i * 7 + 1 + step);
            QVERIFY(hmacSha256(context, key, data, mac));
        }
        QCOMPARE(out, oneShotHmac(key, data));
    }
}

// The offsets used below follow the message layout: salt at 0, rs at 16, idlen at 20, the sender's
// key at 21 and, after a 65-byte key, the ciphertext at 86. The rows go roughly in the order of
// the checks, and most of them break one thing and leave the earlier parts valid.
void tst_ContentEncryption::refusals_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("receiverPublicKey"); // empty: the RFC's ua_public
    QTest::addColumn<QByteArray>("authSecret"); // empty: the RFC's auth_secret
    QTest::addColumn<int>("openSslLines"); // OpenSSL error strings on the default category
    QTest::addColumn<QByteArray>("warning"); // the line on logCategory, if any
    QTest::addColumn<DecryptFailure>("failure"); // as the connector's path sees it

    const QByteArray body = rfc(QStringLiteral("body"));
    const QByteArray header = body.left(20); // salt and rs 4096
    // Byte 64 is the last of the Y coordinate. Size and leading 0x04 stay right, so the receiver
    // still reports having keys and the fault surfaces only when the key is loaded.
    const QByteArray offCurve = flipBit(rfc(QStringLiteral("inputs/ua_public")), 64);
    const QByteArray tooShort = "Encrypted message is too short!";
    const QByteArray idlenExceeds = "idlen exceeds encrypted message size!";
    const QByteArray loadFailed = "Failed to load EC keys!";

    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray() << 0 << tooShort
        << DecryptFailure::TooShort;
    QTest::newRow("20 bytes") << body.left(20) << QByteArray() << QByteArray() << 0 << tooShort
        << DecryptFailure::TooShort;
    // The longest message refused for its length alone. With 22 bytes, as in the first idlen row,
    // the check of idlen is reached.
    QTest::newRow("21 bytes") << body.left(21) << QByteArray() << QByteArray() << 0 << tooShort
        << DecryptFailure::TooShort;
    // rs is a big-endian 32-bit number: 00 00 20 00 is 0x2000, or 8192. Both rs rows use values
    // above the 4096 in the vectors.
    QTest::newRow("rs 8192") << replaced(body, 16, QByteArray::fromHex("00002000")) << QByteArray()
                             << QByteArray() << 0 << QByteArray("unexpected rs: 8192")
        << DecryptFailure::RecordSize;
    QTest::newRow("rs 1048576") << replaced(body, 16, QByteArray::fromHex("00100000"))
                                << QByteArray() << QByteArray() << 0
                                << QByteArray("unexpected rs: 1048576")
        << DecryptFailure::RecordSize;
    // After 21 fixed bytes and the key, at least 17 must follow: one encrypted delimiter and the
    // 16-byte tag. With idlen 0 that makes 38 bytes, so 22 are refused here and 38 get through to
    // the key loading in a later row.
    QTest::newRow("idlen 0, 22 bytes") << header + QByteArray(2, '\0') << QByteArray() << QByteArray()
                                       << 0 << idlenExceeds
        << DecryptFailure::IdLength;
    // One byte below the limit for a 65-byte key, since 21 + 65 + 17 = 103. The row with 103 bytes
    // passes this check and fails at the tag.
    QTest::newRow("idlen 65, 102 bytes") << body.left(102) << QByteArray() << QByteArray() << 0
                                         << idlenExceeds
        << DecryptFailure::IdLength;
    // An idlen of 255 would need 21 + 255 + 17 = 293 bytes, and the message has 144.
    QTest::newRow("idlen 255") << replaced(body, 20, QByteArray(1, '\xff')) << QByteArray()
                               << QByteArray() << 0 << idlenExceeds
        << DecryptFailure::IdLength;
    // Length and idlen agree, but the sender's key is empty. It fails to load and leaves one
    // OpenSSL error behind.
    QTest::newRow("idlen 0, 38 bytes") << header + QByteArray(18, '\0') << QByteArray() << QByteArray()
                                       << 1 << loadFailed
        << DecryptFailure::SenderKey;
    // Offset 85 is the last byte of the sender's Y coordinate.
    QTest::newRow("sender key off curve") << flipBit(body, 21 + 64) << QByteArray() << QByteArray()
                                          << 1 << loadFailed
        << DecryptFailure::SenderKey;
    QTest::newRow("own key off curve") << body << offCurve << QByteArray() << 1 << loadFailed
        << DecryptFailure::OwnKey;
    // Both keys are tried, so there are two OpenSSL lines, yet one library warning. The verdict
    // names the receiver's own key, which takes precedence over the sender's.
    QTest::newRow("both keys fail") << header + QByteArray(18, '\0') << offCurve << QByteArray() << 2
                                    << loadFailed
        << DecryptFailure::OwnKey;
    // 0x00 encodes the point at infinity: it loads, and the key agreement fails.
    QTest::newRow("sender key at infinity") << header + QByteArray(1, '\x01') + QByteArray(18, '\0')
                                            << QByteArray() << QByteArray() << 1 << QByteArray()
        << DecryptFailure::KeyAgreement;
    // The 17 bytes after the header are cut from the middle of the ciphertext, so the last 16 of
    // them are not a valid tag.
    QTest::newRow("idlen 65, 103 bytes") << body.left(103) << QByteArray() << QByteArray() << 0
                                         << QByteArray(TagMismatch)
        << DecryptFailure::Tag;
    // The salt enters the derivation of PRK, so one changed bit gives another CEK and NONCE and
    // shows up as a tag mismatch.
    QTest::newRow("flip salt bit") << flipBit(body, 0) << QByteArray() << QByteArray() << 0
                                   << QByteArray(TagMismatch)
        << DecryptFailure::Tag;
    QTest::newRow("flip ciphertext bit") << flipBit(body, 86) << QByteArray() << QByteArray() << 0
                                         << QByteArray(TagMismatch)
        << DecryptFailure::Tag;
    QTest::newRow("flip tag bit") << flipBit(body, body.size() - 1) << QByteArray() << QByteArray()
                                  << 0 << QByteArray(TagMismatch)
        << DecryptFailure::Tag;
    // Has the right size of 16 bytes, so it is accepted as a key, but it changes the first
    // derivation step and with it the content key.
    QTest::newRow("another auth secret") << body << QByteArray() << QByteArray(16, '\x11') << 0
                                         << QByteArray(TagMismatch)
        << DecryptFailure::Tag;
    // Appending the 58-byte record once more gives 202 bytes. The message fails as a whole; the
    // intact first record is not returned.
    QTest::newRow("several records") << body + body.mid(86) << QByteArray() << QByteArray() << 0
                                     << QByteArray(TagMismatch)
        << DecryptFailure::Tag;
}

void tst_ContentEncryption::refusals()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, receiverPublicKey);
    QFETCH(QByteArray, authSecret);
    QFETCH(int, openSslLines);
    QFETCH(QByteArray, warning);
    QFETCH(DecryptFailure, failure);

    // Only the rows that give their own value replace a part of the published receiver; the
    // private key is the same in all of them.
    const ContentEncryption receiver(
            receiverPublicKey.isEmpty() ? rfc(QStringLiteral("inputs/ua_public")) : receiverPublicKey,
            rfc(QStringLiteral("inputs/ua_private")),
            authSecret.isEmpty() ? rfc(QStringLiteral("inputs/auth_secret")) : authSecret);
    // Holds for the off-curve key too, which shows that the refusal comes from decrypting and not
    // from the constructor.
    QVERIFY(receiver.hasKeys());
    for (int i = 0; i < openSslLines; ++i)
        QTest::ignoreMessage(QtWarningMsg, openSslErrorLine());
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, warning.constData());
    // The expected messages have to be announced before this call. Each announcement covers one
    // message, and Qt Test also fails the test if an announced message does not appear.
    QVERIFY(receiver.decrypt(message).isEmpty());

    // The connector's path: the same verdict, not a word logged (init() fails
    // on any warning), and nothing left in OpenSSL's queue.
    const DecryptResult result = decryptMessage(receiver, message);
    QCOMPARE(result.failure, failure);
    QVERIFY(result.content.isEmpty());
    // A tag mismatch yields one entry, the text of error code 0. decrypt() logs that text on the
    // library's category, which is why those rows count 0 lines on the default one.
    QCOMPARE(result.openSslErrors.size(), failure == DecryptFailure::Tag ? 1 : openSslLines);
    // A leftover error would be picked up by the next operation on this thread and reported as its
    // own.
    QCOMPARE(ERR_peek_error(), 0ul);

    // Nothing of the refused message stays in what the next one works with.
    if (receiverPublicKey.isEmpty() && authSecret.isEmpty())
        QCOMPARE(receiver.decrypt(rfc(QStringLiteral("body"))), rfc(QStringLiteral("inputs/plaintext")));
}

void tst_ContentEncryption::warningCategories_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("openSslLines");

    const QByteArray body = rfc(QStringLiteral("body"));
    // The messages repeat five kinds of refusal from refusals_data(): two without OpenSSL errors,
    // two with one error each, and a tag mismatch, whose text belongs to the library's category
    // and so counts 0 here.
    QTest::newRow("too short") << body.left(21) << 0;
    QTest::newRow("rs 8192") << replaced(body, 16, QByteArray::fromHex("00002000")) << 0;
    QTest::newRow("sender key cannot load") << body.left(20) + QByteArray(18, '\0') << 1;
    QTest::newRow("key agreement fails") << body.left(20) + QByteArray(1, '\x01') + QByteArray(18, '\0')
                                         << 1;
    QTest::newRow("flip tag bit") << flipBit(body, body.size() - 1) << 0;
}

void tst_ContentEncryption::warningCategories()
{
    QFETCH(QByteArray, message);
    QFETCH(int, openSslLines);

    // With logCategory silenced only the default category's OpenSSL lines remain.
    const LogCategoryWarningsOff silenced;
    for (int i = 0; i < openSslLines; ++i)
        QTest::ignoreMessage(QtWarningMsg, openSslErrorLine());
    // A line sent to the wrong category is caught either way: an OpenSSL line on the silenced
    // category leaves its announcement unmet, and a library line on the default one trips the rule
    // from init().
    QVERIFY(rfcReceiver().decrypt(message).isEmpty());
}

void tst_ContentEncryption::padding_data()
{
    QTest::addColumn<QByteArray>("recordPlaintext"); // encrypted as it is
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("decrypted"); // to the connector's path: a message, if empty

    // The rule behind the rows: content ends just before the last 0x02, whatever bytes come after
    // it. The explicit lengths are needed where a literal contains zero bytes, because the array
    // would otherwise stop at the first one.
    QTest::newRow("delimiter and zeros") << QByteArray("abc\x02\0\0\0\0", 8) << QByteArray("abc") << true;
    QTest::newRow("delimiter only") << QByteArray("abc\x02") << QByteArray("abc") << true;
    QTest::newRow("long zero padding") << QByteArray("abc\x02") + QByteArray(3000, '\0')
                                       << QByteArray("abc") << true;
    QTest::newRow("non-zero padding") << QByteArray("abc\x02xyz\x01\xff") << QByteArray("abc") << true;
    // The literal is split because a hex escape takes in all hex digits that follow; "\x02b" would
    // be one character and not 0x02 and "b".
    QTest::newRow("content holds 0x02") << QByteArray("a\x02" "b\x02" "c\x02\0\0", 8)
                                        << QByteArray("a\x02" "b\x02" "c") << true;
    // The last 0x02 is at index 5, so the content is the first five bytes, including the earlier
    // 0x02 and the zero after it.
    QTest::newRow("last 0x02 in padding") << QByteArray("abc\x02\0\x02\0", 7)
                                          << QByteArray("abc\x02\0", 5) << true;
    // The delimiter is at index 0, which leaves an empty content that still counts as a message.
    QTest::newRow("single 0x02") << QByteArray("\x02") << QByteArray() << true;
    QTest::newRow("no 0x02") << QByteArray("abc\0\0", 5) << QByteArray() << false;
    // In aes128gcm, 0x01 ends a record that others follow. A message here is a single record, so
    // 0x01 is not accepted as its delimiter.
    QTest::newRow("delimiter 0x01") << QByteArray("abc\x01\0", 5) << QByteArray() << false;
}

void tst_ContentEncryption::padding()
{
    QFETCH(QByteArray, recordPlaintext);
    QFETCH(QByteArray, expected);
    QFETCH(bool, decrypted);

    Corvane::MessageEncryption::Options options;
    // Makes the sender encrypt the given bytes without adding a delimiter of its own, which the
    // rows without a valid one depend on.
    options.rawRecord = true;
    const QByteArray message = Corvane::MessageEncryption::encrypt(recordPlaintext, rfc(QStringLiteral("inputs/ua_public")),
                                              rfc(QStringLiteral("inputs/auth_secret")), options);
    // Confirms that nothing was added: "abc" and a delimiter are 4 bytes and give 86 + 4 + 16 =
    // 106.
    QCOMPARE(message.size(), 86 + recordPlaintext.size() + 16);
    // An empty result is ambiguous here, as it stands for an empty content and for a refusal
    // alike. No warning is announced, so a missing delimiter must also be refused silently.
    QCOMPARE(rfcReceiver().decrypt(message), expected);

    // An empty content is a message; a record without its delimiter is not.
    const DecryptResult result = decryptMessage(rfcReceiver(), message);
    QCOMPARE(result.failure, decrypted ? DecryptFailure::None : DecryptFailure::NoDelimiter);
    QCOMPARE(result.content, expected);
}

void tst_ContentEncryption::roundTrip_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("paddingLength");

    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("1 byte") << 1 << 0;
    QTest::newRow("100 bytes") << 100 << 0;
    // 86 header bytes + content + delimiter + 16 tag bytes fill a 4096-byte body.
    QTest::newRow("3993 bytes") << 3993 << 0;
    QTest::newRow("100 bytes, 200 padding") << 100 << 200;
    // 3000 + 993 = 3993, so this row fills the 4096 bytes as well, but with padding in place of
    // part of the content.
    QTest::newRow("3000 bytes, 993 padding") << 3000 << 993;
}

void tst_ContentEncryption::roundTrip()
{
    QFETCH(int, size);
    QFETCH(int, paddingLength);

    const ContentEncryption receiver = ContentEncryption::generateKeys();
    QByteArray content(size, Qt::Uninitialized);
    // The first 0x02 comes at index 110, as 110 * 7 = 770 = 3 * 256 + 2. The rows with 3000 and
    // 3993 bytes therefore check that a 0x02 in the content is not taken for the delimiter.
    for (int i = 0; i < size; ++i)
        content[i] = char(i * 7); // holds 0x02 bytes too
    Corvane::MessageEncryption::Options options;
    options.paddingLength = paddingLength;
    const QByteArray message = Corvane::MessageEncryption::encrypt(content, receiver.publicKey(), receiver.authSecret(), options);
    // For 100 bytes with 200 of padding this is 86 + 100 + 1 + 200 + 16 = 403.
    QCOMPARE(message.size(), 86 + size + 1 + paddingLength + 16);
    QCOMPARE(receiver.decrypt(message), content);
}

void tst_ContentEncryption::decryptorIsReused()
{
    const KeyMaterial &material = rfcMaterial();
    // Kept beyond the inner scope to compare addresses. One of the two may be gone by then, so
    // they must not be dereferenced after it.
    Decryptor *first = nullptr;
    Decryptor *second = nullptr;
    {
        const BorrowedDecryptor borrowed(material);
        QVERIFY(borrowed.get());
        first = borrowed.get();
        // A second message while the first holds it gets one of its own.
        const BorrowedDecryptor meanwhile(material);
        QVERIFY(meanwhile.get());
        second = meanwhile.get();
        QVERIFY(second != first);
    }
    // One of the two is kept for the next message, which takes it.
    Decryptor *kept = material.decryptors.idle.load();
    // Which of the two stays is left open, so the test does not depend on the order in which they
    // are returned.
    QVERIFY(kept == first || kept == second);
    const BorrowedDecryptor next(material);
    QCOMPARE(next.get(), kept);
    // Borrowing empties the idle slot. A decryptor still listed there could be handed to a second
    // message while the first is using it.
    QCOMPARE(material.decryptors.idle.load(), nullptr);
}

void tst_ContentEncryption::concurrentDecryption()
{
    // Threads share one key material; each message gets a decryptor to itself.
    const ContentEncryption receiver = ContentEncryption::generateKeys();
    QList<QByteArray> contents;
    QList<QByteArray> messages;
    // Lengths run from 9 bytes for message 0 to 9 + 350 = 359 for message 7, so a mix-up between
    // threads cannot pass as the right content. All encryption is finished before the first thread
    // starts.
    for (int i = 0; i < 8; ++i) {
        contents << "message " + QByteArray::number(i) + QByteArray(i * 50, char('a' + i));
        messages << Corvane::MessageEncryption::encrypt(contents.constLast(), receiver.publicKey(), receiver.authSecret());
    }
    constexpr int Threads = 4;
    constexpr int Rounds = 25;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs. The
        // rest is captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < Rounds; ++round) {
                // Shifts each thread by one: in round 0, threads 0 to 3 take messages 0 to 3, and
                // in round 6 thread 2 wraps round to message 0. So the threads work on different
                // messages in the same round.
                const qsizetype i = (t + round) % messages.size();
                // The path that logs nothing: a Qt Test failure from another
                // thread would not end the test cleanly.
                const DecryptResult result = decryptMessage(receiver, messages.at(i));
                if (result.failure != DecryptFailure::None || result.content != contents.at(i))
                    ++wrong;
            }
        });
    }
    // Joining comes before the counter is read and before the shared lists go out of scope.
    // Destroying a std::thread that is still joinable would terminate the program.
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(wrong.load(), 0);
}

void tst_ContentEncryption::keySizes_data()
{
    QTest::addColumn<QByteArray>("publicKey");
    QTest::addColumn<QByteArray>("privateKey");
    QTest::addColumn<QByteArray>("authSecret");
    QTest::addColumn<bool>("hasKeys");

    // Filler bytes in the right sizes are enough, since hasKeys() goes by the lengths and not by
    // whether the keys work. The 0x07 row shows that not even the leading byte of the point is
    // looked at.
    const QByteArray point = QByteArray(1, '\x04') + QByteArray(64, '\x5a');
    const QByteArray scalar(32, '\x33');
    const QByteArray secret(16, '\x44');
    QTest::newRow("65/32/16") << point << scalar << secret << true;
    // The private key may have 1 to 32 bytes, because scalars are stored without leading zero
    // bytes. The public key and the auth secret must have exactly 65 and 16.
    QTest::newRow("private 31") << point << scalar.left(31) << secret << true;
    QTest::newRow("private 1") << point << scalar.left(1) << secret << true;
    QTest::newRow("public without 0x04") << QByteArray(65, '\x07') << scalar << secret << true;
    QTest::newRow("public 64") << point.left(64) << scalar << secret << false;
    QTest::newRow("public 66") << point + '\0' << scalar << secret << false;
    QTest::newRow("private 0") << point << QByteArray() << secret << false;
    QTest::newRow("private 33") << point << scalar + '\x33' << secret << false;
    QTest::newRow("auth 15") << point << scalar << secret.left(15) << false;
    QTest::newRow("auth 17") << point << scalar << secret + '\x44' << false;
    QTest::newRow("three empty") << QByteArray() << QByteArray() << QByteArray() << false;
}

void tst_ContentEncryption::keySizes()
{
    QFETCH(QByteArray, publicKey);
    QFETCH(QByteArray, privateKey);
    QFETCH(QByteArray, authSecret);
    QFETCH(bool, hasKeys);

    const ContentEncryption material(publicKey, privateKey, authSecret);
    QCOMPARE(material.hasKeys(), hasKeys);
    // Stored exactly as given.
    QCOMPARE(material.publicKey(), publicKey);
    QCOMPARE(material.privateKey(), privateKey);
    QCOMPARE(material.authSecret(), authSecret);
    if (!hasKeys) { // decrypt refuses without a word
        // No warning is announced, so a line logged by either call would fail the row through
        // init().
        QVERIFY(material.decrypt(rfc(QStringLiteral("body"))).isEmpty());
        QCOMPARE(decryptMessage(material, rfc(QStringLiteral("body"))).failure, DecryptFailure::NoKeys);
    }
}

// A default-constructed object must answer all its accessors with empty values and refuse to
// decrypt, the same way as one built from keys of the wrong size.
void tst_ContentEncryption::withoutMaterial()
{
    const ContentEncryption none;
    QVERIFY(!none.hasKeys());
    QVERIFY(none.publicKey().isEmpty());
    QVERIFY(none.privateKey().isEmpty());
    QVERIFY(none.authSecret().isEmpty());
    QVERIFY(none.decrypt(rfc(QStringLiteral("body"))).isEmpty());
    QCOMPARE(decryptMessage(none, rfc(QStringLiteral("body"))).failure, DecryptFailure::NoKeys);
}

void tst_ContentEncryption::moveConstruction()
{
    ContentEncryption source = rfcReceiver();
    const ContentEncryption target(std::move(source));
    QVERIFY(target.hasKeys());
    QCOMPARE(target.publicKey(), rfc(QStringLiteral("inputs/ua_public")));
    // Decrypting as well as reading the keys shows that the moved record is still usable and not
    // just copied out.
    QCOMPARE(target.decrypt(rfc(QStringLiteral("body"))), rfc(QStringLiteral("inputs/plaintext")));
    // The moved-from object is specified to hold no material.
    QVERIFY(!source.hasKeys()); // NOLINT(bugprone-use-after-move)
    QVERIFY(source.publicKey().isEmpty());
    QVERIFY(source.privateKey().isEmpty());
    QVERIFY(source.authSecret().isEmpty());
}

void tst_ContentEncryption::moveAssignment()
{
    ContentEncryption source = rfcReceiver();
    // The target has keys of its own first, so the test covers replacing a record and not just
    // filling an empty one. The source must end up empty; an assignment that swapped the two would
    // leave it holding the generated keys.
    ContentEncryption target = ContentEncryption::generateKeys();
    QVERIFY(target.hasKeys());
    target = std::move(source);
    QCOMPARE(target.publicKey(), rfc(QStringLiteral("inputs/ua_public")));
    QCOMPARE(target.privateKey(), rfc(QStringLiteral("inputs/ua_private")));
    QCOMPARE(target.authSecret(), rfc(QStringLiteral("inputs/auth_secret")));
    QVERIFY(!source.hasKeys()); // NOLINT(bugprone-use-after-move)
    QVERIFY(source.publicKey().isEmpty());
    QVERIFY(source.privateKey().isEmpty());
    QVERIFY(source.authSecret().isEmpty());
}

void tst_ContentEncryption::generateKeys()
{
    const ContentEncryption first = ContentEncryption::generateKeys();
    const ContentEncryption second = ContentEncryption::generateKeys();
    // Pointers, because an initializer list of objects would have to copy them.
    for (const ContentEncryption *keys : {&first, &second}) {
        QVERIFY(keys->hasKeys());
        // An uncompressed P-256 point: the byte 0x04 and two coordinates of 32 bytes each.
        QCOMPARE(keys->publicKey().size(), 65);
        QCOMPARE(keys->publicKey().at(0), '\x04');
        QVERIFY(keys->privateKey().size() >= 1 && keys->privateKey().size() <= 32);
        QVERIFY(keys->privateKey().at(0) != '\0'); // no leading zero byte
        QCOMPARE(keys->authSecret().size(), 16);
    }
    // Comparing two results catches a generator that returns a constant or reuses one of the three
    // parts.
    QVERIFY(first.publicKey() != second.publicKey());
    QVERIFY(first.privateKey() != second.privateKey());
    QVERIFY(first.authSecret() != second.authSecret());
}

void tst_ContentEncryption::reloadGeneratedKeys_data()
{
    QTest::addColumn<bool>("withPrivate");

    QTest::newRow("pair") << true;
    QTest::newRow("public only") << false;
}

void tst_ContentEncryption::reloadGeneratedKeys()
{
    QFETCH(bool, withPrivate);

    const ContentEncryption keys = ContentEncryption::generateKeys();
    // An empty private key asks for a public-only key, so the same call serves both rows.
    const EvpPkeyPtr key = loadEcKey(keys.publicKey(), withPrivate ? keys.privateKey() : QByteArray());
    QVERIFY(key);
    // The selection has to match what was loaded, since a public-only key has no private part to
    // export as a pair.
    const ExportedEcKey exported =
            exportEcKey(key.get(), withPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY);
    QCOMPARE(exported.publicKey, keys.publicKey());
    // Holds byte for byte only if the export drops leading zero bytes just as generateKeys() does.
    QCOMPARE(exported.privateKey, withPrivate ? keys.privateKey() : QByteArray());
}

void tst_ContentEncryption::loadEcKeyRefuses_data()
{
    QTest::addColumn<QByteArray>("publicKey");
    QTest::addColumn<QByteArray>("privateKey");

    // (1, 1) is not on P-256: 1 != 1 - 3 + b.
    const QByteArray offCurve =
            QByteArray::fromHex("04" "0000000000000000000000000000000000000000000000000000000000000001"
                                "0000000000000000000000000000000000000000000000000000000000000001");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // The rows with a private key make sure that a valid scalar does not make up for an unusable
    // public key.
    QTest::newRow("empty with private") << QByteArray() << QByteArray(32, '\x33');
    QTest::newRow("off curve") << offCurve << QByteArray();
    QTest::newRow("off curve with private") << offCurve << QByteArray(32, '\x33');
}

void tst_ContentEncryption::loadEcKeyRefuses()
{
    QFETCH(QByteArray, publicKey);
    QFETCH(QByteArray, privateKey);

    QVERIFY(!loadEcKey(publicKey, privateKey));
    // The refusal stays queued for the caller to report.
    QVERIFY(openSslErrorLine().match(QString::fromLatin1(takeOpenSslError().text)).hasMatch());
    // Taking the error has to leave the queue empty; a remainder would fail the same check in
    // tests that run later on this thread.
    QCOMPARE(ERR_peek_error(), 0ul);
}

void tst_ContentEncryption::leadingZeroPrivateKey()
{
    // About one key in 256 has a zero top byte; 4096 tries miss with odds near 1e-7.
    ContentEncryption keys = ContentEncryption::generateKeys();
    // Stops at the first private key shorter than 32 bytes, or after 4096 further tries.
    for (int i = 0; i < 4096 && keys.privateKey().size() == 32; ++i)
        keys = ContentEncryption::generateKeys();
    QVERIFY2(keys.privateKey().size() < 32, "no private scalar with a leading zero byte came up");
    QVERIFY(keys.hasKeys());

    // Stored without the zero byte, reloaded from the short form and from the
    // padded one alike.
    const QByteArray padded = QByteArray(32 - keys.privateKey().size(), '\0') + keys.privateKey();
    for (const QByteArray &scalar : {keys.privateKey(), padded}) {
        const EvpPkeyPtr key = loadEcKey(keys.publicKey(), scalar);
        QVERIFY(key);
        const ExportedEcKey exported = exportEcKey(key.get(), EVP_PKEY_KEYPAIR);
        QCOMPARE(exported.publicKey, keys.publicKey());
        QCOMPARE(exported.privateKey, keys.privateKey());
    }

    const QByteArray content("a key with a leading zero byte");
    // Goes on to a whole message, since a short scalar placed at the wrong end of its field would
    // load but give another shared secret.
    const QByteArray message = Corvane::MessageEncryption::encrypt(content, keys.publicKey(), keys.authSecret());
    QCOMPARE(keys.decrypt(message), content);
}

void tst_ContentEncryption::randomBytes_data()
{
    QTest::addColumn<int>("count");

    // A request for no bytes must give an empty array and not an error.
    QTest::newRow("0") << 0;
    QTest::newRow("16") << 16;
    QTest::newRow("32") << 32;
}

void tst_ContentEncryption::randomBytes()
{
    QFETCH(int, count);

    const QByteArray first = Corvane::randomBytes(count);
    QCOMPARE(first.size(), count);
    // Two empty arrays are equal, so the comparison makes sense only for a positive count. At 16
    // bytes, two equal random results have odds of 1 in 2^128.
    if (count > 0)
        QVERIFY(first != Corvane::randomBytes(count));
}

// Supplies main() with a QCoreApplication, so the test runs without a display. The moc output is
// included after it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_ContentEncryption)
#include "tst_contentencryption.moc"
