// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "connector_p.h"
#include "decryption_p.h"
#include "logging_p.h"

namespace Corvane {

ConnectorPrivate::Delivery ConnectorPrivate::deliverMessage(const QByteArray &message,
                                                           const QString &messageId)
{
    // Sizes only: message contents never reach the log.
    qCDebug(logCategory) << token << message.size() << messageId << contentEncryption.hasKeys();
    // A body not shaped as "aes128gcm" is a push the application server sent
    // unencrypted; one that is shaped so and fails is forged, damaged or meant
    // for other keys, and must not pass for the message.
    if (contentEncryption.hasKeys() && isShapedAsAes128gcm(message)) {
        DecryptResult result = decryptMessage(contentEncryption, message);
        qCDebug(logCategory) << token << result.content.size();
        if (result.failure != DecryptFailure::None) {
            qCWarning(logCategory, "Dropped a push message that could not be decrypted: %s",
                      decryptFailureReason(result.failure));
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
