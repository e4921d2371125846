// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "vapidkeypair_p.h"

#include "base64url_p.h"
#include "eckey_p.h"
#include "opensslbytes_p.h"

#include <QtCore/QScopeGuard>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>

#include <cstring>
#include <utility>

namespace Corvane {

namespace {

// Creates, imports and exports P-256 key pairs through OpenSSL. Generated, PEM and bare-scalar
// keys all pass through wrap(), which turns away other key types and stores the public point
// beside the key, so a pair that is not null has both. The accessors read this shared data without
// changing it and return something empty for a null pair. OpenSSL calls that fail leave entries in
// the thread's error queue, so the failure paths clear it before they return.
constexpr qsizetype scalarSize = 32;
constexpr qsizetype pointSize = 65;

// The curve is compared by its short name, "prime256v1", which fits the 32-byte buffer with its
// terminator. A longer group name makes the parameter call fail, which also counts as not P-256.
bool isP256(const EVP_PKEY *key)
{
    char group[32] = {};
    return EVP_PKEY_is_a(key, "EC")
            && EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof(group), nullptr) == 1
            && std::strcmp(group, SN_X9_62_prime256v1) == 0;
}

// The uncompressed form is the byte 0x04 followed by X and Y: 1 + 32 + 32 = 65 bytes. A compressed
// point, 33 bytes starting with 0x02 or 0x03, is refused, and the empty result tells wrap() to
// give up.
QByteArray publicPointOf(const EVP_PKEY *key)
{
    QByteArray point(pointSize, Qt::Uninitialized);
    size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY,
                                        reinterpret_cast<unsigned char *>(point.data()),
                                        size_t(point.size()), &length)
                != 1
        || length != size_t(pointSize) || point.at(0) != '\x04')
        return {};
    return point;
}

// PEM_read_bio_PrivateKey would ask on the terminal for the passphrase of an
// encrypted key; a server has no one to ask.
int refusePassphrase(char *, int, int, void *)
{
    // A negative length reports failure to the PEM reader, so fromPem() gets no key and returns
    // its error at once.
    return -1;
}

// Common exit of the import functions. Entries left in the error queue could be taken by a later,
// unrelated OpenSSL call in this thread for its own failure.
VapidKeyPair failed(QString *errorString, const QString &reason)
{
    ERR_clear_error();
    if (errorString)
        *errorString = reason;
    return {};
}

} // namespace

// Takes ownership of the key, which is freed when a check fails. The error queue is left to the
// callers: generate() clears it afterwards, the import functions through failed().
VapidKeyPair VapidKeyPairPrivate::wrap(EvpPkeyPtr key)
{
    if (!key || !isP256(key.get()))
        return {};
    auto *d = new VapidKeyPairPrivate;
    // Must come before the move, after which key.get() is null.
    d->publicPoint = publicPointOf(key.get());
    d->pkey = std::move(key);
    if (d->publicPoint.isEmpty()) {
        delete d;
        return {};
    }
    // The shared pointer takes the first reference here; until then nothing owns d, which is why
    // the failure branch deletes it by hand.
    return VapidKeyPair(d);
}

VapidKeyPair::VapidKeyPair() = default;
VapidKeyPair::VapidKeyPair(VapidKeyPairPrivate *d)
    : d(d)
{
}
// The destructor and the copy and move operations are defaulted here because the shared pointer
// needs the complete private class to delete it, and the public header only declares that class.
VapidKeyPair::~VapidKeyPair() = default;
VapidKeyPair::VapidKeyPair(const VapidKeyPair &other) = default;
VapidKeyPair &VapidKeyPair::operator=(const VapidKeyPair &other) = default;
VapidKeyPair::VapidKeyPair(VapidKeyPair &&other) noexcept = default;
VapidKeyPair &VapidKeyPair::operator=(VapidKeyPair &&other) noexcept = default;

VapidKeyPair VapidKeyPair::generate()
{
    // A failed generation hands wrap() a null key and so comes out as a null pair.
    VapidKeyPair pair = VapidKeyPairPrivate::wrap(EvpPkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")));
    ERR_clear_error();
    return pair;
}

VapidKeyPair VapidKeyPair::fromPem(const QByteArray &pem, QString *errorString)
{
    // The BIO reads the caller's bytes in place, so pem has to outlive it.
    const BioPtr bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    if (!bio)
        return failed(errorString, QStringLiteral("out of memory"));
    EvpPkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, refusePassphrase, nullptr));
    if (!key)
        return failed(errorString, QStringLiteral("not an unencrypted private key in PEM"));
    if (!isP256(key.get()))
        return failed(errorString, QStringLiteral("the private key is not a P-256 key"));
    // A PEM key carries its public point beside the scalar, and nothing makes
    // the two agree: signing with one and announcing the other would fail at
    // every push service.
    const EvpPkeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check || EVP_PKEY_pairwise_check(check.get()) != 1)
        return failed(errorString, QStringLiteral("the private key's public key is not its own"));
    VapidKeyPair pair = VapidKeyPairPrivate::wrap(std::move(key));
    if (pair.isNull())
        return failed(errorString, QStringLiteral("the private key has no usable public key"));
    return pair;
}

VapidKeyPair VapidKeyPair::fromPrivateKey(const QByteArray &base64Url, QString *errorString)
{
    QByteArray scalar;
    // Trimming lets a key read from a file keep its final newline. 32 bytes are 256 bits, hence 43
    // characters of 6 bits.
    if (!Base64Url::decode(base64Url.trimmed(), &scalar) || scalar.size() != scalarSize) {
        // The scope guard does not exist yet on this path, so whatever was decoded, such as 31
        // bytes of a truncated key, is wiped by hand.
        OPENSSL_cleanse(scalar.data(), size_t(scalar.size()));
        return failed(errorString, QStringLiteral("the private key is not 32 bytes of base64url"));
    }
    // The scalar's bytes are wiped on every way out.
    const auto wipe = qScopeGuard([&scalar] { OPENSSL_cleanse(scalar.data(), size_t(scalar.size())); });
    const BignumPtr privateScalar(BN_bin2bn(bytes(scalar), int(scalarSize), nullptr));
    const EcGroupPtr group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    const BnCtxPtr bnContext(BN_CTX_new());
    if (!privateScalar || !group || !bnContext)
        return failed(errorString, QStringLiteral("out of memory"));
    // The scalar must lie in [1, n-1] to be a private key of the curve.
    if (BN_is_zero(privateScalar.get()) || BN_cmp(privateScalar.get(), EC_GROUP_get0_order(group.get())) >= 0)
        return failed(errorString, QStringLiteral("the private key is not a P-256 scalar"));

    // OpenSSL does not derive the public point on import: d·G, computed here.
    const EcPointPtr point(EC_POINT_new(group.get()));
    unsigned char publicBytes[pointSize];
    if (!point
        || EC_POINT_mul(group.get(), point.get(), privateScalar.get(), nullptr, nullptr, bnContext.get()) != 1
        || EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, publicBytes,
                              sizeof(publicBytes), bnContext.get())
                != size_t(pointSize))
        return failed(errorString, QStringLiteral("the public key could not be computed"));

    // The point goes in along with the scalar because wrap() reads it back from the loaded key and
    // would return a null pair without it.
    EvpPkeyPtr key = loadEcKey(view(publicBytes, pointSize), scalar);
    if (!key)
        return failed(errorString, QStringLiteral("the private key could not be loaded"));
    VapidKeyPair pair = VapidKeyPairPrivate::wrap(std::move(key));
    if (pair.isNull())
        return failed(errorString, QStringLiteral("the private key could not be loaded"));
    return pair;
}

bool VapidKeyPair::isNull() const
{
    return !d;
}

QByteArray VapidKeyPair::toPem() const
{
    if (!d)
        return {};
    // OpenSSL clears a secure-memory BIO when it is freed. The returned array is an ordinary copy,
    // which this wiping does not reach.
    const BioPtr bio(BIO_new(BIO_s_secmem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), d->pkey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        ERR_clear_error();
        return {};
    }
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // The pointer leads into the BIO's own buffer, so the bytes are copied before the BIO goes.
    return QByteArray(data, qsizetype(length));
}

QByteArray VapidKeyPair::privateKey() const
{
    if (!d)
        return {};
    BIGNUM *number = nullptr;
    // With number null, OpenSSL allocates the BIGNUM, and the smart pointer below takes it over.
    if (EVP_PKEY_get_bn_param(d->pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &number) != 1) {
        ERR_clear_error();
        return {};
    }
    const BignumPtr scalar(number);
    unsigned char bytes[scalarSize];
    QByteArray text;
    // A BIGNUM drops leading zeros, so about one scalar in 256 would come out shorter than 32
    // bytes. Padding restores the fixed length that fromPrivateKey() demands.
    if (BN_bn2binpad(scalar.get(), bytes, int(sizeof(bytes))) == int(sizeof(bytes)))
        text = Base64Url::encode(QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), scalarSize));
    // fromRawData() only borrows this buffer, so the wipe has to wait until the encoding is done.
    OPENSSL_cleanse(bytes, sizeof(bytes));
    return text;
}

QString VapidKeyPair::publicKey() const
{
    return d ? QString::fromLatin1(Base64Url::encode(d->publicPoint)) : QString();
}

QByteArray VapidKeyPair::publicKeyBytes() const
{
    return d ? d->publicPoint : QByteArray();
}

bool VapidKeyPair::operator==(const VapidKeyPair &other) const
{
    if (!d || !other.d)
        return !d && !other.d;
    // EVP_PKEY_eq can also return negative values for keys it cannot compare, hence the test for
    // exactly 1. The same key imported twice is equal although the data is not shared.
    return d == other.d || EVP_PKEY_eq(d->pkey.get(), other.d->pkey.get()) == 1;
}

} // namespace Corvane
