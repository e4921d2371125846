// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "contentencryption_p.h"

#include "decryption_p.h"

#include <utility>

namespace Corvane {

// Owns the key record through d, where null means no material, as after default construction or
// being moved from, so accessors test it first. Construction accepts byte arrays of whatever size;
// hasKeys() judges them later, and decrypt() turns a failure into an empty array.
ContentEncryption::ContentEncryption() = default;

ContentEncryption::ContentEncryption(const QByteArray &publicKey, const QByteArray &privateKey,
                                     const QByteArray &authSecret)
    : d(new KeyMaterial{publicKey, privateKey, authSecret, {}})
{
}

// Defaulted here because destroying the unique_ptr's record needs KeyMaterial complete, and the
// public header only declares it.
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

QByteArray ContentEncryption::decrypt(const QByteArray &message) const
{
    // Although const, this can leave a loaded decryptor in the record's mutable slot, which spares
    // the next message loading the keys.
    DecryptResult result = decryptMessage(*this, message);
    if (result.failure == DecryptFailure::None)
        return std::move(result.content);
    warnDecryptFailure(result); // nothing for material that fails hasKeys()
    return {};
}

} // namespace Corvane
