// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane Web Push
// library. It may change from version to version without notice.

#ifndef CORVANE_MESSAGEBODY_P_H
#define CORVANE_MESSAGEBODY_P_H

#include "webpushmessage.h"
#include "webpushsubscription.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace Corvane::MessageBody {

// What a POST to the push service carries for one message.
struct Body
{
    QByteArray content;
    // "aes128gcm" for an encrypted message; empty for an empty push, which
    // has no body and so no Content-Encoding or Content-Type.
    QByteArray contentEncoding;
    QString error; // set when the message cannot be made for the subscription
};

// The message encrypted for a subscription with keys; for one without keys
// an empty push, refused when the message has a payload or padding, which
// only the encryption could carry. The subscription and message are valid.
Body make(const WebPushSubscription &subscription, const WebPushMessage &message);

} // namespace Corvane::MessageBody

#endif
