// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "keyagreement_p.h"

#include "decryptor_p.h"
#include "opensslbytes_p.h"

namespace Corvane {

bool decodeSenderPoint(Decryptor &decryptor, QByteArrayView publicBytes)
{
    // OpenSSL decides whether the octets encode a point of the curve (SEC 1 §2.3.4).
    return EC_POINT_oct2point(decryptor.group.get(), decryptor.senderPoint.get(), bytes(publicBytes),
                              size_t(publicBytes.size()), decryptor.bignums.get())
            > 0;
}

bool agreeSecret(Decryptor &decryptor, unsigned char (&secret)[EcdhSecretSize])
{
    // The multiplication that ECDH is, on the point as decoded: P-256 has
    // cofactor 1, so a point of the curve needs no further check, and the
    // point at infinity fails when its coordinates are asked for.
    const EC_GROUP *group = decryptor.group.get();
    BN_CTX *context = decryptor.bignums.get();
    BN_CTX_start(context);
    BIGNUM *x = BN_CTX_get(context);
    const bool agreed = x
            && EC_POINT_mul(group, decryptor.sharedPoint.get(), nullptr, decryptor.senderPoint.get(),
                            decryptor.scalar.get(), context)
                    > 0
            && EC_POINT_get_affine_coordinates(group, decryptor.sharedPoint.get(), x, nullptr, context)
                    > 0
            && BN_bn2binpad(x, secret, EcdhSecretSize) == EcdhSecretSize;
    BN_CTX_end(context);
    return agreed;
}

} // namespace Corvane
