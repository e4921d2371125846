// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "connector_p.h"
#include "logging_p.h"

namespace Corvane {

void ConnectorPrivate::deliverMessage(const QString &incomingToken, const QByteArray &message,
                                      const QString &messageId)
{
    // Sizes only: message contents never reach the log.
    qCDebug(logCategory) << incomingToken << message.size() << messageId
                         << contentEncryption.hasKeys();
    if (contentEncryption.hasKeys()) {
        const QByteArray plaintext = contentEncryption.decrypt(message);
        qCDebug(logCategory) << incomingToken << plaintext.size();
        if (!plaintext.isEmpty()) {
            Q_EMIT connector->messageReceived(plaintext);
            return;
        }
    }
    // The bytes may belong to a Java array that is released when the callback
    // returns; a receiver that keeps the message must get bytes of its own.
    Q_EMIT connector->messageReceived(QByteArray(message.constData(), message.size()));
}

} // namespace Corvane
