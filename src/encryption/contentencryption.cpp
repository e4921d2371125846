// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "contentencryption_p.h"

#include <openssl/evp.h>

namespace Corvane {

ContentEncryption::ContentEncryption() = default;

ContentEncryption::ContentEncryption(const QByteArray &publicKey, const QByteArray &privateKey,
                                     const QByteArray &authSecret)
    : d(new KeyMaterial{publicKey, privateKey, authSecret, {}})
{
}

ContentEncryption::ContentEncryption(ContentEncryption &&other) noexcept = default;
ContentEncryption &ContentEncryption::operator=(ContentEncryption &&other) noexcept = default;
ContentEncryption::~ContentEncryption() = default;

QByteArray ContentEncryption::publicKey() const
{
    return d ? d->publicKey : QByteArray();
}

QByteArray ContentEncryption::privateKey() const
{
    return d ? d->privateKey : QByteArray();
}

QByteArray ContentEncryption::authSecret() const
{
    return d ? d->authSecret : QByteArray();
}

bool ContentEncryption::hasKeys() const
{
    // Sizes only: the point and the scalar meet OpenSSL when decrypt() loads them.
    return d && d->publicKey.size() == 65 && d->privateKey.size() >= 1
            && d->privateKey.size() <= 32 && d->authSecret.size() == 16;
}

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

} // namespace Corvane
