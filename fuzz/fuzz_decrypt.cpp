// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// ContentEncryption::decrypt on arbitrary bytes, with fixed usable key
// material: the receiver keys of RFC 8291 Appendix A, so that the worked
// example and messages made for those keys decrypt (see make_seeds.cpp).

#include "fuzzsupport.h"
#include "rfc8291keys.h"
#include "messageencryption_p.h"

#include <Corvane/contentencryption.h>

#include <QtCore/QtEndian>

#include <cstddef>
#include <cstdint>

using namespace Corvane;
using namespace Corvane::Fuzzing;
using namespace Corvane::Fuzzing::Rfc8291;

namespace {


constexpr qsizetype headerSize = 21;
constexpr qsizetype tagSize = 16;

const ContentEncryption &receiver()
{
    static const ContentEncryption keys(fromHex(receiverPublicKey), fromHex(receiverPrivateKey),
                                        fromHex(authSecret));
    return keys;
}

constexpr char knownContent[] = "a message after any other";

// A message for the receiver, made once by the tests' own sender.
const QByteArray &knownMessage()
{
    static const QByteArray message = [] {
        Corvane::MessageEncryption::Options options;
        options.salt = fromHex(salt);
        options.senderPrivateKey = fromHex(senderPrivateKey);
        options.senderPublicKey = fromHex(senderPublicKey);
        return Corvane::MessageEncryption::encrypt(knownContent, fromHex(receiverPublicKey), fromHex(authSecret),
                                       options);
    }();
    return message;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    initialize();
    FUZZ_CHECK(receiver().hasKeys());
    FUZZ_CHECK(receiver().decrypt(knownMessage()) == knownContent);
    // The keys pass through the library's logging paths; they must not show.
    watchSecret(fromHex(receiverPrivateKey));
    watchSecret(fromHex(authSecret));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray message = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));

    const QByteArray plaintext = receiver().decrypt(message);
    // The key pair is loaded once and kept, and so are the objects a message
    // works in: a second call must agree, and nothing of the input may stay
    // behind for the next message.
    FUZZ_CHECK(receiver().decrypt(message) == plaintext);
    FUZZ_CHECK(receiver().decrypt(knownMessage()) == knownContent);

    if (!plaintext.isEmpty()) {
        // Only a well-formed single record gets this far: rs 4096, room for
        // keyid, the content, its delimiter and the tag.
        FUZZ_CHECK(message.size() > headerSize);
        FUZZ_CHECK(qFromBigEndian<quint32>(message.constData() + 16) == 4096);
        const qsizetype idlen = quint8(message.at(20));
        FUZZ_CHECK(message.size() >= headerSize + idlen + plaintext.size() + 1 + tagSize);
    }

    // Without usable material nothing is decrypted, whatever the bytes.
    static const ContentEncryption none;
    FUZZ_CHECK(none.decrypt(message).isEmpty());
    return 0;
}
