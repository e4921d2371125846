// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "decryption_p.h"

#include "logging_p.h"

#include <QtCore/QDebug>

#include <utility>

namespace Corvane {

namespace {

enum class OpenSslLines {
    None,
    DefaultCategory, // a key that does not load, a failed key agreement
    LibraryCategory, // GCM's verdict
};

// What is said of one failure, by the connector and by ContentEncryption::decrypt.
struct FailureText
{
    const char *reason;  // the connector's: "Dropped a push message that could not be decrypted: <reason>"
    const char *warning; // decrypt()'s own line on the library's category, if any
    OpenSslLines openSslLines; // where decrypt() writes the OpenSSL error strings of the result
};

// The one list of reasons.
FailureText describe(DecryptFailure failure)
{
    switch (failure) {
    case DecryptFailure::None:
        break;
    case DecryptFailure::NoKeys:
        return {"there is no usable key material", nullptr, OpenSslLines::None};
    case DecryptFailure::TooShort:
        return {"it is truncated", "Encrypted message is too short!", OpenSslLines::None};
    case DecryptFailure::RecordSize: // the warning is followed by rs
        return {"its record size is not 4096", "unexpected rs:", OpenSslLines::None};
    case DecryptFailure::IdLength:
        return {"it is truncated", "idlen exceeds encrypted message size!", OpenSslLines::None};
    case DecryptFailure::OwnKey:
        return {"the connector's own key pair does not load", "Failed to load EC keys!",
                OpenSslLines::DefaultCategory};
    case DecryptFailure::SenderKey:
        return {"its key id is not a point of P-256", "Failed to load EC keys!",
                OpenSslLines::DefaultCategory};
    case DecryptFailure::KeyAgreement:
        return {"the key agreement failed", nullptr, OpenSslLines::DefaultCategory};
    case DecryptFailure::Derivation:
        return {"the key derivation failed", nullptr, OpenSslLines::None};
    case DecryptFailure::Tag:
        return {"its authentication tag does not match", nullptr, OpenSslLines::LibraryCategory};
    case DecryptFailure::NoDelimiter:
        return {"it has no padding delimiter", nullptr, OpenSslLines::None};
    }
    return {"", nullptr, OpenSslLines::None};
}

} // namespace

const char *decryptFailureReason(DecryptFailure failure)
{
    return describe(failure).reason;
}

void warnDecryptFailure(const DecryptResult &result)
{
    const FailureText text = describe(result.failure);
    for (const QByteArray &error : std::as_const(result.openSslErrors)) {
        if (text.openSslLines == OpenSslLines::DefaultCategory)
            qCWarning(defaultCategory, "%s", error.constData());
        else if (text.openSslLines == OpenSslLines::LibraryCategory)
            qCWarning(logCategory, "%s", error.constData());
    }
    if (result.failure == DecryptFailure::RecordSize)
        qCWarning(logCategory) << text.warning << result.recordSize;
    else if (text.warning)
        qCWarning(logCategory) << text.warning;
}

} // namespace Corvane
