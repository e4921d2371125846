// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Writes the committed seed corpora of fuzz_decrypt and fuzz_statefile into
// the directory given as argument (fuzz/corpus). Deterministic: the same
// files every time. Not a fuzzer and not run by CI; run it again after
// changing it, and commit what changed.

#include "messageencryption_p.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

#include <cstdio>

#include "rfc8291keys.h"

using namespace Corvane::Testing;

namespace {

// RFC 8291 Appendix A.
const QByteArray receiverPublicKey = QByteArray::fromHex(Corvane::Fuzzing::Rfc8291::receiverPublicKey);
const QByteArray receiverPrivateKey = QByteArray::fromHex(Corvane::Fuzzing::Rfc8291::receiverPrivateKey);
const QByteArray authSecret = QByteArray::fromHex(Corvane::Fuzzing::Rfc8291::authSecret);
const QByteArray senderPublicKey = QByteArray::fromHex(Corvane::Fuzzing::Rfc8291::senderPublicKey);
const QByteArray senderPrivateKey = QByteArray::fromHex(Corvane::Fuzzing::Rfc8291::senderPrivateKey);
const QByteArray salt = QByteArray::fromHex(Corvane::Fuzzing::Rfc8291::salt);
// Bytes 0 to 15 are the salt, 16 to 19 the record size, 20 the key id length (0x41, so 65) and 21
// to 85 the sender's public key; the encrypted record starts at 86. The offsets used below rest on
// this layout.
const QByteArray rfcBody = QByteArray::fromHex(
    "0c6bfaadad67958803092d454676f397000010004104fe33f4ab0dea71914db55823f73b54948f41306d920732dbb9a59a53286482200e597a7b7bc260ba1c227998580992e93973002f3012a28ae8f06bbb78e5ec0ff297de5b429bba7153d3a4ae0caa091fd425f3b4b5414add8ab37a19c1bbb05cf5cb5b2a2e0562d558635641ec52812c6c8ff42e95ccb86be7cd");

// Cleared by any step that fails. The run still goes on to the remaining seeds, so one run reports
// every failure and main() turns the flag into the exit status.
bool ok = true;

void write(const QString &directory, const QString &name, const QByteArray &bytes)
{
    QDir().mkpath(directory);
    QFile file(directory + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        ok = false;
    }
}

// Salt and sender key pair are fixed rather than left to the encryptor, which keeps the output the
// same from run to run.
QByteArray encrypt(const QByteArray &plaintext, int padding = 0, bool rawRecord = false)
{
    Corvane::MessageEncryption::Options options;
    options.salt = salt;
    options.senderPublicKey = senderPublicKey;
    options.senderPrivateKey = senderPrivateKey;
    options.paddingLength = padding;
    options.rawRecord = rawRecord;
    const QByteArray body = Corvane::MessageEncryption::encrypt(plaintext, receiverPublicKey, authSecret, options);
    // Even empty content yields a header and a tag, so an empty body can only mean a refusal.
    if (body.isEmpty()) {
        std::fprintf(stderr, "the encryptor refused a seed\n");
        ok = false;
    }
    return body;
}

// Patches the big-endian size behind the 16-byte salt; the body must hold at least 20 bytes. It is
// passed by value, so the caller's array stays as it was.
QByteArray withRecordSize(QByteArray body, quint32 rs)
{
    qToBigEndian(rs, body.data() + 16);
    return body;
}

QByteArray flipped(QByteArray body, qsizetype index)
{
    body[index] = char(body.at(index) ^ 0x01);
    return body;
}

// Messages made by encrypt() come first, then damaged variants of rfcBody, most of them changed in
// one place so that each aims at one check of the decryptor.
void decryptSeeds(const QString &directory)
{
    write(directory, QStringLiteral("rfc8291-appendix-a"), rfcBody);
    write(directory, QStringLiteral("valid-one-byte"), encrypt("x"));
    write(directory, QStringLiteral("valid-padded"), encrypt("padded content", 30));
    // Content may itself hold the delimiter byte 0x02, so only the last one ends it. The literal
    // is split because "b" and "c" are hex digits and would otherwise join the escape before them.
    write(directory, QStringLiteral("valid-holds-delimiter"), encrypt(QByteArray("a\x02" "b\x02" "c", 5)));
    write(directory, QStringLiteral("valid-empty-content"), encrypt(QByteArray()));
    write(directory, QStringLiteral("valid-fills-record"), encrypt(QByteArray(3900, 'z'), 50));
    write(directory, QStringLiteral("no-delimiter"), encrypt("no delimiter at all", 0, true));
    // The record brings its own delimiter, followed by two 0x07 bytes where padding has to be
    // zero: 7 + 1 + 2 = 10 bytes.
    write(directory, QStringLiteral("padding-not-zero"), encrypt(QByteArray("content\x02\x07\x07", 10), 0, true));

    // Exactly the fixed header: it announces a 65-byte key id, and nothing follows.
    write(directory, QStringLiteral("short-21"), rfcBody.left(21));
    write(directory, QStringLiteral("short-empty"), QByteArray());
    write(directory, QStringLiteral("rs-8192"), withRecordSize(rfcBody, 8192));
    write(directory, QStringLiteral("rs-1048576"), withRecordSize(rfcBody, 1048576));
    // 21 + 65 + 16 = 102: after the key id there is room for a tag alone, not for a delimiter.
    write(directory, QStringLiteral("idlen-too-big"), rfcBody.left(102));
    // Drops the 65 key id bytes along with the length, so the record follows the header directly.
    QByteArray idlenZero = rfcBody.left(20) + QByteArray(1, '\0') + rfcBody.mid(86);
    write(directory, QStringLiteral("idlen-0"), idlenZero);
    write(directory, QStringLiteral("idlen-0-22-bytes"), rfcBody.left(20) + QByteArray(2, '\0'));
    QByteArray idlen255 = rfcBody;
    idlen255[20] = char(0xff);
    // The extra bytes make 144 + 200 = 344, more than the 21 + 255 = 276 that header and key id
    // now claim, so the message is not refused merely for being short.
    write(directory, QStringLiteral("idlen-255"), idlen255 + QByteArray(200, 'k'));
    write(directory, QStringLiteral("flipped-tag"), flipped(rfcBody, rfcBody.size() - 1));
    write(directory, QStringLiteral("flipped-ciphertext"), flipped(rfcBody, 86));
    write(directory, QStringLiteral("flipped-salt"), flipped(rfcBody, 0));
    // Index 84 lies in the Y coordinate (bytes 54 to 85), which then no longer fits the unchanged
    // X.
    write(directory, QStringLiteral("keyid-off-curve"), flipped(rfcBody, 84));
    // The length 33 counts the prefix byte and the 32 bytes of X, taken from behind the 0x04 that
    // opens the uncompressed key.
    QByteArray compressed = rfcBody.left(20) + QByteArray(1, char(33)) + QByteArray(1, '\x02')
        + senderPublicKey.mid(1, 32) + rfcBody.mid(86);
    write(directory, QStringLiteral("keyid-compressed"), compressed);
    // Appends the 58-byte record once more without a second header.
    write(directory, QStringLiteral("two-records"), rfcBody + rfcBody.mid(86));
}

// A state file as the library writes it, through QSettings itself.
QByteArray settingsFile(const std::function<void(QSettings &)> &fill)
{
    QTemporaryDir directory;
    // A fresh directory each time, so QSettings finds no earlier entries under this path.
    const QString path = directory.path() + QLatin1String("/corvane-seed");
    {
        // The scope ends before the file is read, because the QSettings destructor is what writes
        // pending values out. fill() runs inside the group and so names its keys without
        // "Client/".
        QSettings settings(path, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Client"));
        fill(settings);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ok = false;
        return {};
    }
    return file.readAll();
}

// Everything but the key material. The token's 38 bytes stay within the limit above which
// fuzz_statefile expects token and endpoint to be dropped.
void fullState(QSettings &settings)
{
    settings.setValue(QStringLiteral("Token"), QStringLiteral("{6f1c2a3e-1b2c-4d5e-8f90-a1b2c3d4e5f6}"));
    settings.setValue(QStringLiteral("Endpoint"), QStringLiteral("https://push.example/message?token=abc"));
    settings.setValue(QStringLiteral("Description"), QStringLiteral("Chat messages"));
    settings.setValue(QStringLiteral("VapidRequired"), true);
    settings.setValue(QStringLiteral("VapidPublicKey"), QStringLiteral("BP4z9KsN6nGRTbVYI_c7VJSPQTBtkgcy27mlmlMoZIIg"));
}

// Sizes of 65, 32 and 16 bytes, which fuzz_statefile counts as usable and expects to be adopted
// unchanged. The last name starts in lower case there too.
void keys(QSettings &settings)
{
    settings.setValue(QStringLiteral("ContentEncryptionPublicKey"), receiverPublicKey);
    settings.setValue(QStringLiteral("ContentEncryptionPrivateKey"), receiverPrivateKey);
    settings.setValue(QStringLiteral("contentEncryptionAuthSecret"), authSecret);
}

void settingsSeeds(const QString &directory)
{
    write(directory, QStringLiteral("empty"), QByteArray());
    write(directory, QStringLiteral("full-with-keys"), settingsFile([](QSettings &s) { fullState(s); keys(s); }));
    write(directory, QStringLiteral("full-without-keys"), settingsFile(fullState));
    write(directory, QStringLiteral("two-key-entries"), settingsFile([](QSettings &s) {
        keys(s);
        s.remove(QStringLiteral("contentEncryptionAuthSecret"));
    }));
    // 33, 40 and 8 bytes, each outside what fuzz_statefile counts as usable (65, 1 to 32, and 16).
    write(directory, QStringLiteral("wrong-key-sizes"), settingsFile([](QSettings &s) {
        s.setValue(QStringLiteral("ContentEncryptionPublicKey"), receiverPublicKey.left(33));
        s.setValue(QStringLiteral("ContentEncryptionPrivateKey"), QByteArray(40, '\x11'));
        s.setValue(QStringLiteral("contentEncryptionAuthSecret"), authSecret.left(8));
    }));
    // One byte is the lower bound for a private key, so this set still counts as usable.
    write(directory, QStringLiteral("short-private-key"), settingsFile([](QSettings &s) {
        keys(s);
        s.setValue(QStringLiteral("ContentEncryptionPrivateKey"), QByteArray(1, '\x05'));
    }));
    write(directory, QStringLiteral("unusual-text"), settingsFile([](QSettings &s) {
        // Characters that the INI format has to escape or quote, and one outside the BMP, which
        // QString holds as a surrogate pair.
        s.setValue(QStringLiteral("Token"), QStringLiteral(u"t\u00fcken \U0001F600 ;=\"\\"));
        s.setValue(QStringLiteral("Endpoint"), QStringLiteral("https://push.example/UP?a=1,b=2"));
        s.setValue(QStringLiteral("Description"), QStringLiteral("@starts with at"));
        s.setValue(QStringLiteral("VapidPublicKey"), QString());
    }));
    // Forms QSettings reads but would not write this way itself, such as unquoted commas, which
    // make a string list. The doubled backslashes put the escapes into the file as text, so no NUL
    // ends the literal early.
    write(directory, QStringLiteral("hand-written"),
          "[Client]\nToken=abc\nEndpoint=\"https://e.example/UP?x\"\nVapidRequired=yes\n"
          "ContentEncryptionPublicKey=@ByteArray(\\x4\\0\\x1)\nDescription=a, b, c\n"
          "VapidPublicKey=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x18QByteArrayList)\n");
    // The token sits outside the Client group, and the header of that group lacks its closing
    // bracket.
    write(directory, QStringLiteral("other-group"), "[General]\nToken=x\n[Client\nEndpoint=\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS-DIRECTORY\n", argv[0]);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    // Each subdirectory bears the name of the fuzz target that its seeds are for.
    decryptSeeds(root + QLatin1String("/fuzz_decrypt"));
    settingsSeeds(root + QLatin1String("/fuzz_statefile"));
    return ok ? 0 : 1;
}
