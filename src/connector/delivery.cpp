// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "connector_p.h"
#include "decryptresult_p.h"
#include "logging_p.h"

namespace Corvane {

// Why a message is dropped, in the one warning it gets. Header fields and
// failures only: never contents or keys.
static const char *dropReason(const DecryptResult &result)
{
    switch (result.failure) {
    case DecryptFailure::None:
        break;
    case DecryptFailure::TooShort:
    case DecryptFailure::IdLength:
        return "it is truncated";
    case DecryptFailure::RecordSize:
        return "its record size is not 4096";
    case DecryptFailure::OwnKey:
        return "the connector's own key pair does not load";
    case DecryptFailure::SenderKey:
        return "its key id is not a point of P-256";
    case DecryptFailure::KeyAgreement:
        return "the key agreement failed";
    case DecryptFailure::Derivation:
        return "the key derivation failed";
    case DecryptFailure::Tag:
        return "its authentication tag does not match";
    case DecryptFailure::NoDelimiter:
        return "it has no padding delimiter";
    }
    return "";
}

ConnectorPrivate::Delivery ConnectorPrivate::deliverMessage(const QByteArray &message,
                                                           const QString &messageId)
{
    // Sizes only: message contents never reach the log.
    qCDebug(logCategory) << token << message.size() << messageId << contentEncryption.hasKeys();
    // A body not shaped as "aes128gcm" is a push the application server sent
    // unencrypted; one that is shaped so and fails is forged, damaged or meant
    // for other keys, and must not pass for the message.
    if (contentEncryption.hasKeys() && isShapedAsAes128gcm(message)) {
        DecryptResult result = decryptPushMessage(contentEncryption, message);
        qCDebug(logCategory) << token << result.content.size();
        if (result.failure != DecryptFailure::None) {
            qCWarning(logCategory, "Dropped a push message that could not be decrypted: %s",
                      dropReason(result));
            return Delivery::Dropped;
        }
        const LifeGuard guard(this);
        Q_EMIT connector->messageReceived(result.content);
        return guard.alive() ? Delivery::Delivered : Delivery::ConnectorGone;
    }
    // The bytes may belong to a Java array that is released when the callback
    // returns; a receiver that keeps the message must get bytes of its own.
    const LifeGuard guard(this);
    Q_EMIT connector->messageReceived(QByteArray(message.constData(), message.size()));
    return guard.alive() ? Delivery::Delivered : Delivery::ConnectorGone;
}

} // namespace Corvane
