// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "messagebody_p.h"

namespace Corvane::MessageBody {

QString refusalWithoutKeys(const WebPushMessage &message)
{
    // Sending the payload as it is would hand it to the push service in
    // clear: without keys there is only the empty push.
    if (!message.payload().isEmpty())
        return QStringLiteral("the subscription has no keys (p256dh and auth) to encrypt the payload "
                              "with; without them only an empty message is sent");
    if (message.paddingLength() > 0)
        return QStringLiteral("the subscription has no keys (p256dh and auth): padding needs the "
                              "encryption, an empty message is sent without it");
    return QString();
}

} // namespace Corvane::MessageBody
