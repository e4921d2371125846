// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "messagebody_p.h"

#include "messageencryption_p.h"
#include "webpushsubscription_p.h"

namespace Corvane::MessageBody {

Body make(const WebPushSubscription &subscription, const WebPushMessage &message)
{
    Body body;
    if (!subscription.hasKeys()) {
        // Sending the payload as it is would hand it to the push service in
        // clear: without keys there is only the empty push.
        if (!message.payload().isEmpty())
            body.error = QStringLiteral("the subscription has no keys (p256dh and auth) to encrypt the payload "
                                        "with; without them only an empty message is sent");
        else if (message.paddingLength() > 0)
            body.error = QStringLiteral("the subscription has no keys (p256dh and auth): padding needs the "
                                        "encryption, an empty message is sent without it");
        return body;
    }
    MessageEncryption::Options options;
    options.paddingLength = message.paddingLength();
    body.content = MessageEncryption::encrypt(message.payload(), WebPushSubscriptionPrivate::keyOf(subscription),
                                              subscription.p256dh(), subscription.auth(), options);
    if (body.content.isEmpty())
        body.error = QStringLiteral("the message could not be encrypted");
    else
        body.contentEncoding = QByteArrayLiteral("aes128gcm");
    return body;
}

} // namespace Corvane::MessageBody
