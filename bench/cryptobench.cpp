// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// The crypto side: the raw ECDH floor, ContentEncryption::decrypt and
// ContentEncryption::generateKeys, without any Java VM in the process.

#include "benchfixtures.h"

#include <Corvane/contentencryption.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <memory>
#include <vector>

namespace Corvane::Bench {

namespace {

// Times P-256 key agreement at three depths, then whole-message decryption and key generation.
// Each benchmark prepares its keys or messages first, takes an allocation snapshot just before the
// loop and reports it right after, so neither set-up nor clean-up enters the per-operation
// figures. Failures inside a loop are only remembered in a flag or a total and turned into
// SkipWithError afterwards, which keeps error reporting out of the measured path.
// registerCryptoBenchmarks() makes them known to the benchmark library and has to run before the
// benchmarks are started.
struct PkeyDeleter
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxDeleter
{
    void operator()(EVP_PKEY_CTX *context) const { EVP_PKEY_CTX_free(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;

// Yields an empty pointer when OpenSSL cannot generate the key.
Pkey generateP256()
{
    return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "prime256v1"));
}

// A public-only copy of key, as a sender's key arrives.
Pkey publicOnly(EVP_PKEY *key)
{
    // Room for an uncompressed P-256 point: one format byte plus two 32-byte coordinates.
    unsigned char point[65];
    size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof(point), &length) <= 0)
        return nullptr;
    char group[] = "prime256v1";
    // The parameters only point at group and point, so both must live until EVP_PKEY_fromdata has
    // built the key. A length of 0 for the group name lets OpenSSL measure the string.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point, length),
        OSSL_PARAM_construct_end(),
    };
    const PkeyCtx context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY *result = nullptr;
    if (!context || EVP_PKEY_fromdata_init(context.get()) <= 0
        || EVP_PKEY_fromdata(context.get(), &result, EVP_PKEY_PUBLIC_KEY, params) <= 0)
        return nullptr;
    // Takes over the reference that EVP_PKEY_fromdata created.
    return Pkey(result);
}

struct DeriveKeys
{
    Pkey own;
    std::vector<Pkey> peers;
};

// On false, keys may be partly filled and must not be used.
bool makeDeriveKeys(DeriveKeys &keys)
{
    keys.own = generateP256();
    if (!keys.own)
        return false;
    for (int i = 0; i < PoolSize; ++i) {
        const Pkey pair = generateP256();
        // The full pair dies at the end of each pass; only its public half is kept, so the
        // derivations cannot draw on a peer's private key.
        Pkey peer = pair ? publicOnly(pair.get()) : nullptr;
        if (!peer)
            return false;
        keys.peers.push_back(std::move(peer));
    }
    return true;
}

// The floor: one ECDH derivation on P-256 with both keys already loaded in
// OpenSSL, a fresh derive context per operation (init, peer without a second
// validation, as decryption sets it, length query, derive).
void ecdhDeriveContextPerOp(benchmark::State &state)
{
    DeriveKeys keys;
    if (!makeDeriveKeys(keys)) {
        state.SkipWithError("P-256 key generation failed");
        return;
    }
    unsigned char secret[32];
    size_t next = 0;
    bool ok = true;
    const AllocationCounters allocations;
    for (auto _ : state) {
        // Built and freed inside the loop, so its cost and its allocations are part of the result.
        const PkeyCtx context(EVP_PKEY_CTX_new(keys.own.get(), nullptr));
        size_t length = 0;
        // The chain stops at its first failing step, and once ok is false later iterations skip it
        // entirely. The length query must come before the real derive: it sets length to 32, which
        // the second call then takes as the buffer's capacity.
        ok = ok && context && EVP_PKEY_derive_init(context.get()) > 0
                && EVP_PKEY_derive_set_peer_ex(context.get(), keys.peers[next].get(), 0) > 0
                && EVP_PKEY_derive(context.get(), nullptr, &length) > 0 && length == sizeof(secret)
                && EVP_PKEY_derive(context.get(), secret, &length) > 0;
        benchmark::DoNotOptimize(secret);
        // Walks the pool in a ring: with 16 peers, index 15 is followed by 0.
        next = (next + 1) % keys.peers.size();
    }
    allocations.report(state, double(state.iterations()));
    if (!ok)
        state.SkipWithError("EVP_PKEY_derive failed");
    state.SetItemsProcessed(state.iterations());
}

// The loop of `openssl speed ecdhp256`: one context set up beforehand, only
// EVP_PKEY_derive per operation.
void ecdhDeriveContextReused(benchmark::State &state)
{
    DeriveKeys keys;
    if (!makeDeriveKeys(keys)) {
        state.SkipWithError("P-256 key generation failed");
        return;
    }
    const PkeyCtx context(EVP_PKEY_CTX_new(keys.own.get(), nullptr));
    size_t length = 0;
    // This form of set_peer validates the peer key, but here that happens once, outside the
    // timing. The length must be exactly 32 to match the buffer used below.
    if (!context || EVP_PKEY_derive_init(context.get()) <= 0
        || EVP_PKEY_derive_set_peer(context.get(), keys.peers[0].get()) <= 0
        || EVP_PKEY_derive(context.get(), nullptr, &length) <= 0 || length != 32) {
        state.SkipWithError("ECDH set-up failed");
        return;
    }
    unsigned char secret[32];
    bool ok = true;
    const AllocationCounters allocations;
    for (auto _ : state) {
        // Reset each time because EVP_PKEY_derive reads it as capacity and overwrites it with the
        // length written.
        size_t outLength = sizeof(secret);
        // The derive stands left of &&, so it runs even after an earlier failure, while ok still
        // stays false.
        ok = EVP_PKEY_derive(context.get(), secret, &outLength) > 0 && ok;
        benchmark::DoNotOptimize(secret);
    }
    allocations.report(state, double(state.iterations()));
    if (!ok)
        state.SkipWithError("EVP_PKEY_derive failed");
    state.SetItemsProcessed(state.iterations());
}

// Below the EVP layer: the scalar multiplication and the affine X coordinate
// alone (what ECDH_compute_key does inside EVP_PKEY_derive), with the group,
// the scalar and the peer points prepared beforehand. It shows how much of
// the floor above is EVP context work rather than arithmetic.
void ecdhPointMultiply(benchmark::State &state)
{
    DeriveKeys keys;
    if (!makeDeriveKeys(keys)) {
        state.SkipWithError("P-256 key generation failed");
        return;
    }
    EC_GROUP *group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    BIGNUM *scalar = nullptr;
    BN_CTX *bn = BN_CTX_new();
    std::vector<EC_POINT *> peers;
    // With scalar null on entry, OpenSSL allocates the number, and this function has to free it.
    bool ok = group && bn && EVP_PKEY_get_bn_param(keys.own.get(), OSSL_PKEY_PARAM_PRIV_KEY, &scalar) > 0;
    // Marks the private scalar as secret, so that bignum code picks its constant-time routines
    // where it has them.
    if (ok)
        BN_set_flags(scalar, BN_FLG_CONSTTIME);
    for (const Pkey &peer : keys.peers) {
        unsigned char point[65];
        size_t length = 0;
        // After a failure no more points are allocated, and the null result keeps ok false for the
        // remaining peers. Those nulls still go into the list, which the free calls below accept.
        EC_POINT *decoded = ok ? EC_POINT_new(group) : nullptr;
        ok = decoded
                && EVP_PKEY_get_octet_string_param(peer.get(), OSSL_PKEY_PARAM_PUB_KEY, point,
                                                   sizeof(point), &length) > 0
                && EC_POINT_oct2point(group, decoded, point, length, bn);
        peers.push_back(decoded);
    }
    // One result point and one number are reused by all iterations, so the loop does not measure
    // their creation.
    EC_POINT *shared = ok ? EC_POINT_new(group) : nullptr;
    BIGNUM *x = ok ? BN_new() : nullptr;
    unsigned char secret[32];
    size_t next = 0;
    const AllocationCounters allocations;
    for (auto _ : state) {
        // The null argument leaves out the generator term, so only scalar times peer is computed.
        // Padding matters for the output: an X with a leading zero byte still fills 32 bytes. With
        // ok false after set-up, none of these calls sees a null pointer.
        ok = ok && EC_POINT_mul(group, shared, nullptr, peers[next], scalar, bn)
                && EC_POINT_get_affine_coordinates(group, shared, x, nullptr, bn)
                && BN_bn2binpad(x, secret, sizeof(secret)) == int(sizeof(secret));
        benchmark::DoNotOptimize(secret);
        next = (next + 1) % peers.size();
    }
    allocations.report(state, double(state.iterations()));
    BN_free(x);
    EC_POINT_free(shared);
    for (EC_POINT *peer : peers)
        EC_POINT_free(peer);
    BN_CTX_free(bn);
    // Wipes the private scalar before releasing it.
    BN_clear_free(scalar);
    EC_GROUP_free(group);
    if (!ok)
        state.SkipWithError("EC_POINT_mul failed");
    state.SetItemsProcessed(state.iterations());
}

void decrypt(benchmark::State &state)
{
    const int contentSize = int(state.range(0));
    const ContentEncryption keys = ContentEncryption::generateKeys();
    const QByteArray content = makeContent(contentSize);
    const QList<QByteArray> pool = encryptPool(content, keys.publicKey(), keys.authSecret());
    // The order counts: first() may only be called on a non-empty pool. This is also the one place
    // where the decrypted bytes themselves are compared.
    if (!keys.hasKeys() || pool.isEmpty() || keys.decrypt(pool.first()) != content) {
        state.SkipWithError("Set-up failed: no keys, no messages, or a message does not decrypt");
        return;
    }
    qsizetype decrypted = 0;
    qsizetype next = 0;
    const AllocationCounters allocations;
    for (auto _ : state) {
        const QByteArray plaintext = keys.decrypt(pool.at(next));
        // Summing sizes is a cheap check for the timed loop: 1000 iterations at 100 bytes must
        // give 100000, and an empty result from a failed decryption leaves the total short.
        decrypted += plaintext.size();
        next = (next + 1) % pool.size();
    }
    allocations.report(state, double(state.iterations()));
    if (decrypted != qsizetype(state.iterations()) * contentSize)
        state.SkipWithError("A message did not decrypt to its content");
    state.SetItemsProcessed(state.iterations());
    // Size of the encrypted message, which is larger than the content named in the benchmark's
    // argument.
    state.counters["msg_B"] = double(pool.first().size());
}

void generateKeys(benchmark::State &state)
{
    int usable = 0;
    const AllocationCounters allocations;
    for (auto _ : state) {
        // The key object is also destroyed within the iteration, so its release is timed along
        // with its creation.
        const ContentEncryption keys = ContentEncryption::generateKeys();
        usable += keys.hasKeys() ? 1 : 0;
    }
    allocations.report(state, double(state.iterations()));
    // A single unusable result among all iterations is enough to fail the benchmark.
    if (usable != state.iterations())
        state.SkipWithError("generateKeys gave unusable material");
    state.SetItemsProcessed(state.iterations());
}

} // namespace

void registerCryptoBenchmarks()
{
    benchmark::RegisterBenchmark("ecdh_p256_derive/ctx_per_op", ecdhDeriveContextPerOp)
            ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ecdh_p256_derive/ctx_reused", ecdhDeriveContextReused)
            ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ecdh_p256_derive/ec_point_mul", ecdhPointMultiply)
            ->Unit(benchmark::kMicrosecond);
    // Each Arg makes a separate run, and decrypt() reads the value as range(0), the content size
    // in bytes.
    benchmark::RegisterBenchmark("decrypt", decrypt)
            ->ArgName("bytes")
            ->Arg(100)
            ->Arg(3900)
            ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("generate_keys", generateKeys)->Unit(benchmark::kMicrosecond);
}

} // namespace Corvane::Bench
