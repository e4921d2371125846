// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Any bytes as what an application server reads from outside: a
// subscription's JSON, a VAPID private key in PEM and in base64url. The first
// byte picks the reader. A reader must refuse or accept without a crash, a
// leak or an OpenSSL error left queued; what it accepts must write back and
// read again to the same value.

#include <Corvane/vapidkeypair.h>
#include <Corvane/webpushsubscription.h>

#include <openssl/err.h>

#include <cstdint>
#include <cstdlib>

using namespace Corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0: {
        const WebPushSubscription subscription = WebPushSubscription::fromJson(input);
        if (subscription.isValid() && WebPushSubscription::fromJson(subscription.toJson()) != subscription)
            std::abort();
        if (!subscription.isValid() && subscription.errorString().isEmpty())
            std::abort();
        break;
    }
    case 1: {
        const VapidKeyPair keys = VapidKeyPair::fromPem(input);
        if (!keys.isNull() && VapidKeyPair::fromPrivateKey(keys.privateKey()) != keys)
            std::abort();
        break;
    }
    case 2: {
        const VapidKeyPair keys = VapidKeyPair::fromPrivateKey(input);
        if (!keys.isNull() && (VapidKeyPair::fromPem(keys.toPem()) != keys || keys.publicKey().size() != 87))
            std::abort();
        break;
    }
    }
    if (ERR_peek_error() != 0)
        std::abort();
    return 0;
}
