// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "eckey_p.h"

#include "opensslbytes_p.h"

#include <openssl/core_names.h>

#include <cstring>

namespace Corvane {

EvpPkeyPtr loadEcKey(QByteArrayView publicBytes, QByteArrayView privateBytes)
{
    const OsslParamBldPtr builder(OSSL_PARAM_BLD_new());
    // A secure BIGNUM makes the parameter list keep its copy of the scalar in
    // the part that OSSL_PARAM_free wipes.
    BignumPtr privateScalar;
    bool built = builder
            && OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME,
                                               "prime256v1", 0);
    if (built && !privateBytes.isEmpty()) {
        // Big-endian of any length: leading zero bytes do no harm (SEC 1 §2.3.7).
        privateScalar.reset(BN_secure_new());
        built = privateScalar
                && BN_bin2bn(bytes(privateBytes), int(privateBytes.size()), privateScalar.get())
                && OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY,
                                          privateScalar.get());
    }
    // OpenSSL decides whether the octets encode a point of the curve (SEC 1 §2.3.4).
    built = built
            && OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY,
                                                bytes(publicBytes), size_t(publicBytes.size()));
    const OsslParamPtr params(built ? OSSL_PARAM_BLD_to_param(builder.get()) : nullptr);
    const EvpPkeyCtxPtr context(params ? EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr)
                                       : nullptr);
    EVP_PKEY *key = nullptr;
    // EVP_PKEY_KEYPAIR also for a public-only key: OpenSSL takes what is there.
    if (context && EVP_PKEY_fromdata_init(context.get()) > 0
        && EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_KEYPAIR, params.get()) > 0) {
        return EvpPkeyPtr(key);
    }
    return nullptr;
}

ExportedEcKey exportEcKey(const EVP_PKEY *key, int selection)
{
    ExportedEcKey exported;
    OSSL_PARAM *list = nullptr;
    if (EVP_PKEY_todata(key, selection, &list) <= 0)
        return exported;
    const OsslParamPtr params(list);
    // A name counts only together with its type.
    for (const OSSL_PARAM *p = params.get(); p->key; ++p) {
        if (p->data_type == OSSL_PARAM_OCTET_STRING
            && std::strcmp(p->key, OSSL_PKEY_PARAM_PUB_KEY) == 0) {
            exported.publicKey.resize(qsizetype(p->data_size));
            void *out = exported.publicKey.data();
            if (!OSSL_PARAM_get_octet_string(p, &out, p->data_size, nullptr))
                exported.publicKey.clear();
        } else if (p->data_type == OSSL_PARAM_UNSIGNED_INTEGER
                   && std::strcmp(p->key, OSSL_PKEY_PARAM_PRIV_KEY) == 0) {
            BIGNUM *number = nullptr;
            if (!OSSL_PARAM_get_BN(p, &number))
                continue;
            const BignumPtr scalar(number);
            // Unsigned big-endian without leading zeros, so 1 to 32 bytes for P-256.
            exported.privateKey.resize(BN_num_bytes(scalar.get()));
            BN_bn2bin(scalar.get(), reinterpret_cast<unsigned char *>(exported.privateKey.data()));
        }
    }
    return exported;
}

} // namespace Corvane
