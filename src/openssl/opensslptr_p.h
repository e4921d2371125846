// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library. It may
// change from version to version without notice, or even be removed.

#ifndef CORVANE_OPENSSLPTR_P_H
#define CORVANE_OPENSSLPTR_P_H

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/x509.h>

#include <memory>

namespace Corvane {

// Ownership of OpenSSL objects, the way BoringSSL's bssl::UniquePtr does it:
// one deleter per type, so that every path, early returns included, frees
// what it created and no call site names a free function.
template <typename T>
struct OpenSslDeleter;

template <>
struct OpenSslDeleter<EVP_PKEY>
{
    void operator()(EVP_PKEY *key) const noexcept { EVP_PKEY_free(key); }
};

template <>
struct OpenSslDeleter<EVP_PKEY_CTX>
{
    void operator()(EVP_PKEY_CTX *context) const noexcept { EVP_PKEY_CTX_free(context); }
};

template <>
struct OpenSslDeleter<EVP_CIPHER_CTX>
{
    void operator()(EVP_CIPHER_CTX *context) const noexcept { EVP_CIPHER_CTX_free(context); }
};

template <>
struct OpenSslDeleter<OSSL_PARAM_BLD>
{
    void operator()(OSSL_PARAM_BLD *builder) const noexcept { OSSL_PARAM_BLD_free(builder); }
};

template <>
struct OpenSslDeleter<OSSL_PARAM>
{
    void operator()(OSSL_PARAM *params) const noexcept { OSSL_PARAM_free(params); }
};

template <>
struct OpenSslDeleter<BIGNUM>
{
    // A BIGNUM here may hold a private scalar, so it is wiped before it is freed.
    void operator()(BIGNUM *number) const noexcept { BN_clear_free(number); }
};

template <>
struct OpenSslDeleter<EC_GROUP>
{
    void operator()(EC_GROUP *group) const noexcept { EC_GROUP_free(group); }
};

template <>
struct OpenSslDeleter<EC_POINT>
{
    // A point here may be a shared secret, so it is wiped before it is freed.
    void operator()(EC_POINT *point) const noexcept { EC_POINT_clear_free(point); }
};

template <>
struct OpenSslDeleter<BN_CTX>
{
    void operator()(BN_CTX *context) const noexcept { BN_CTX_free(context); }
};

template <>
struct OpenSslDeleter<EVP_MD>
{
    void operator()(EVP_MD *digest) const noexcept { EVP_MD_free(digest); }
};

template <>
struct OpenSslDeleter<EVP_MD_CTX>
{
    void operator()(EVP_MD_CTX *context) const noexcept { EVP_MD_CTX_free(context); }
};

template <>
struct OpenSslDeleter<EVP_CIPHER>
{
    void operator()(EVP_CIPHER *cipher) const noexcept { EVP_CIPHER_free(cipher); }
};

template <>
struct OpenSslDeleter<EVP_MAC>
{
    void operator()(EVP_MAC *mac) const noexcept { EVP_MAC_free(mac); }
};

template <>
struct OpenSslDeleter<EVP_MAC_CTX>
{
    // A MAC context here holds its key, which EVP_MAC_CTX_free wipes.
    void operator()(EVP_MAC_CTX *context) const noexcept { EVP_MAC_CTX_free(context); }
};

template <>
struct OpenSslDeleter<BIO>
{
    void operator()(BIO *bio) const noexcept { BIO_free_all(bio); }
};

template <>
struct OpenSslDeleter<ECDSA_SIG>
{
    void operator()(ECDSA_SIG *signature) const noexcept { ECDSA_SIG_free(signature); }
};

template <>
struct OpenSslDeleter<X509>
{
    void operator()(X509 *certificate) const noexcept { X509_free(certificate); }
};

template <>
struct OpenSslDeleter<X509_EXTENSION>
{
    void operator()(X509_EXTENSION *extension) const noexcept { X509_EXTENSION_free(extension); }
};

template <typename T>
using OpenSslPtr = std::unique_ptr<T, OpenSslDeleter<T>>;

using EvpPkeyPtr = OpenSslPtr<EVP_PKEY>;
using EvpPkeyCtxPtr = OpenSslPtr<EVP_PKEY_CTX>;
using EvpCipherCtxPtr = OpenSslPtr<EVP_CIPHER_CTX>;
using OsslParamBldPtr = OpenSslPtr<OSSL_PARAM_BLD>;
using OsslParamPtr = OpenSslPtr<OSSL_PARAM>;
using BignumPtr = OpenSslPtr<BIGNUM>;
using EcGroupPtr = OpenSslPtr<EC_GROUP>;
using EcPointPtr = OpenSslPtr<EC_POINT>;
using BnCtxPtr = OpenSslPtr<BN_CTX>;
using EvpCipherPtr = OpenSslPtr<EVP_CIPHER>;
using EvpMdPtr = OpenSslPtr<EVP_MD>;
using EvpMdCtxPtr = OpenSslPtr<EVP_MD_CTX>;
using EvpMacPtr = OpenSslPtr<EVP_MAC>;
using EvpMacCtxPtr = OpenSslPtr<EVP_MAC_CTX>;
using BioPtr = OpenSslPtr<BIO>;
using EcdsaSigPtr = OpenSslPtr<ECDSA_SIG>;

} // namespace Corvane

#endif
