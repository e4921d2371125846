// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "contentencryption_p.h"

#include "eckey_p.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace Corvane {

ContentEncryption ContentEncryption::generateKeys()
{
    ContentEncryption result;
    const EvpPkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "prime256v1"));
    if (!key)
        return result;
    // Should the export fail, the arrays stay empty: the result has material
    // that fails hasKeys(), and the connector generates again when next asked.
    ExportedEcKey exported = exportEcKey(key.get(), EVP_PKEY_KEYPAIR);
    result.d.reset(new KeyMaterial{std::move(exported.publicKey), std::move(exported.privateKey),
                                   randomBytes(16), {}});
    return result;
}

QByteArray randomBytes(int count)
{
    QByteArray random(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(random.data()), count) != 1)
        return {};
    return random;
}

} // namespace Corvane
