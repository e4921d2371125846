// Not part of the public API: internal header of the Corvane library. It may
// change from version to version without notice, or even be removed.

#ifndef CORVANE_CONTENTENCRYPTION_P_H
#define CORVANE_CONTENTENCRYPTION_P_H

#include <Corvane/contentencryption.h>

#include "opensslptr_p.h"

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>

#include <atomic>

namespace Corvane {

// The private record of ContentEncryption, stored exactly as given or generated.
struct KeyMaterial
{
    QByteArray publicKey;  // uncompressed P-256 point, 65 bytes (ua_public)
    QByteArray privateKey; // big-endian scalar without leading zeros, 1 to 32 bytes
    QByteArray authSecret; // 16 bytes (auth_secret)

    // The key pair as loaded into OpenSSL, once: loading it costs about half
    // of a key agreement, and the bytes never change. Null when it does not
    // load; each call then tries again, with the same warning.
    EVP_PKEY *keyPair() const;

    struct LoadedKey
    {
        std::atomic<EVP_PKEY *> key{nullptr};
        ~LoadedKey();
    };
    mutable LoadedKey loaded; // only through keyPair()
};

// What exportEcKey found; an array stays empty when its parameter was absent.
struct ExportedEcKey
{
    QByteArray publicKey;
    QByteArray privateKey;
};

// The oldest queued OpenSSL error, formatted by ERR_error_string. The rest of
// the thread's queue is cleared, so that it cannot surface in a later warning.
struct OpenSslError
{
    char text[256];
};
OpenSslError takeOpenSslError();

// A P-256 key from raw bytes; empty privateBytes give a public-only key.
// Null, after a warning on the default category, when OpenSSL refuses them.
EvpPkeyPtr loadEcKey(QByteArrayView publicBytes, QByteArrayView privateBytes);

// A public-only key of the curve of sameCurve; OpenSSL decides whether the
// bytes encode a point of it. Null after a warning on the default category.
EvpPkeyPtr loadPeerKey(const EVP_PKEY *sameCurve, QByteArrayView publicBytes);

// The "pub" and "priv" parameters of an EC key for the given selection.
ExportedEcKey exportEcKey(const EVP_PKEY *key, int selection);

// count bytes from OpenSSL's generator, or an empty array when it fails.
QByteArray randomBytes(int count);

// The ECDH shared secret (the X coordinate, 32 bytes for P-256), or an empty
// array after a warning on the default category.
QByteArray deriveSharedSecret(EVP_PKEY *own, EVP_PKEY *peer);

// HMAC-SHA-256 of data under key, 32 bytes.
constexpr int Sha256Size = 32;
QByteArray hmacSha256(QByteArrayView key, QByteArrayView data);
// The same into out, which holds Sha256Size bytes: decryption keeps its
// derived secrets on the stack.
bool hmacSha256(QByteArrayView key, QByteArrayView data, unsigned char *out);

} // namespace Corvane

#endif
