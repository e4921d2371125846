// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "sendrates.h"

#include "messageencryption_p.h"
#include "opensslptr_p.h"
#include "webpushsender_p.h"

#include <Corvane/contentencryption.h>
#include <Corvane/webpushsender.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>

#include <openssl/evp.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace CorvaneBench {

namespace {

using Corvane::WebPushSubscription;

// The same inputs for every contender: 16 receivers behind one push
// service (one audience), one payload, one VAPID key pair.
struct Inputs
{
    // Entry i here and entry i of receiverKeys belong to the same receiver, so both must be filled
    // together.
    std::vector<WebPushSubscription> subscriptions;
    std::vector<Corvane::EvpPkeyPtr> receiverKeys; // for the floor's derive
    QByteArray payload;
    Corvane::VapidKeyPair vapid;
    QString subject = QStringLiteral("mailto:bench@example.org");
};

// All key generation and parsing happens here, outside the timed loops. The receivers differ in
// path and keys but share a host.
Inputs makeInputs(int payloadSize)
{
    Inputs inputs;
    for (int i = 0; i < 16; ++i) {
        const Corvane::ContentEncryption receiver = Corvane::ContentEncryption::generateKeys();
        inputs.subscriptions.emplace_back(QStringLiteral("https://push.example.org/send/receiver-%1").arg(i),
                                          receiver.publicKey(), receiver.authSecret());
        // Parsed once up front, so the floor pays for the derive alone and not for decoding the
        // peer's key.
        inputs.receiverKeys.push_back(Corvane::MessageEncryption::loadPublicKey(receiver.publicKey()));
    }
    inputs.payload = QByteArray(payloadSize, 'x');
    inputs.vapid = Corvane::VapidKeyPair::generate();
    return inputs;
}

// Covers the calling thread only; work that an operation handed to another thread would not show
// up. Only differences between two calls have a meaning.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A perSecond of 0 stands for failure, which is how measure() and measureNpm() report it to
// measureRates().
struct Rate
{
    double perSecond = 0; // wall time
    // Stays 0 when no CPU time was recorded, in place of a division by zero.
    double perCpuSecond = 0;
};

// Runs each op for about `seconds` in all, in slices of 20 ms that take
// turns, so that every contender meets the same clock speed and the same
// load from other processes; reading the clock every 16 operations keeps it
// out of the loops' cost.
std::vector<Rate> measure(const std::vector<std::function<bool(int)>> &ops, double seconds)
{
    using Clock = std::chrono::steady_clock;
    const size_t count = ops.size();
    std::vector<long> operations(count, 0);
    std::vector<double> wall(count, 0);
    std::vector<double> cpu(count, 0);
    // 64 untimed calls each let caches and one-time setup, such as the static context in
    // floorOperation(), settle first. Their results are ignored; a lasting failure shows in the
    // timed loop.
    for (const auto &op : ops) {
        for (int i = 0; i < 64; ++i)
            op(i);
    }
    const auto slice = std::chrono::milliseconds(20);
    // 0.5 s gives 25 slices for each contender; anything under 20 ms still gives one.
    const int slices = std::max(1, int(seconds / 0.02));
    for (int turn = 0; turn < slices; ++turn) {
        for (size_t contender = 0; contender < count; ++contender) {
            const Clock::time_point start = Clock::now();
            const double cpuStart = threadCpuSeconds();
            long done = 0;
            // The clock is checked after each batch, so even a slow contender completes 16
            // operations per slice.
            do {
                for (int i = 0; i < 16; ++i, ++done) {
                    // The index runs on from earlier slices, so the walk through the receivers
                    // isn't restarted each turn. One failed operation gives up the whole
                    // measurement: all rates come back as 0, but the vector keeps its length, so
                    // callers can still index it.
                    if (!ops[contender](int(operations[contender] + done)))
                        return std::vector<Rate>(count);
                }
            } while (Clock::now() - start < slice);
            // The time really spent is added, not the nominal 20 ms, so a batch that overruns the
            // slice doesn't distort the rate.
            wall[contender] += std::chrono::duration<double>(Clock::now() - start).count();
            cpu[contender] += threadCpuSeconds() - cpuStart;
            operations[contender] += done;
        }
    }
    std::vector<Rate> rates;
    for (size_t contender = 0; contender < count; ++contender)
        rates.push_back({double(operations[contender]) / wall[contender],
                         cpu[contender] > 0 ? double(operations[contender]) / cpu[contender] : 0});
    return rates;
}

// npm web-push's generateRequestDetails() on the same inputs, in node.
Rate measureNpm(const Inputs &inputs, double seconds)
{
    // The inputs go to the script as one JSON object on stdin, and its counts come back as JSON on
    // stdout. Both times it reports are its own, so starting node isn't part of the rate.
    QJsonArray subscriptions;
    for (const WebPushSubscription &subscription : inputs.subscriptions)
        subscriptions.append(subscription.toJsonObject());
    const QJsonObject input{
        {QStringLiteral("subscriptions"), subscriptions},
        {QStringLiteral("payload"),
         QString::fromLatin1(inputs.payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))},
        {QStringLiteral("vapid"),
         QJsonObject{{QStringLiteral("subject"), inputs.subject},
                     {QStringLiteral("publicKey"), inputs.vapid.publicKey()},
                     {QStringLiteral("privateKey"), QString::fromLatin1(inputs.vapid.privateKey())}}},
        {QStringLiteral("seconds"), seconds},
        {QStringLiteral("warmupSeconds"), 0.3},
    };
    QProcess node;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Added to a copy of our environment, so node finds the installed packages while the rest,
    // such as PATH, stays as it was.
    environment.insert(QStringLiteral("NODE_PATH"), QStringLiteral(CORVANE_BENCH_NPM_DIR "/node_modules"));
    node.setProcessEnvironment(environment);
    node.start(QStringLiteral(CORVANE_BENCH_NODE), {QStringLiteral(CORVANE_BENCH_NPM_SCRIPT)});
    node.write(QJsonDocument(input).toJson(QJsonDocument::Compact));
    // Marks the end of the JSON; a reader that waits for end of input would otherwise hang until
    // the timeout below.
    node.closeWriteChannel();
    // The extra minute leaves room for start and warm-up: for 2 s of measuring the limit is 62 s.
    if (!node.waitForFinished(int(seconds * 1000) + 60000) || node.exitStatus() != QProcess::NormalExit
        || node.exitCode() != 0) {
        std::fprintf(stderr, "corvane_webpush_bench: npm web-push did not run: %s\n",
                     node.readAllStandardError().constData());
        return {};
    }
    const QJsonObject result = QJsonDocument::fromJson(node.readAllStandardOutput()).object();
    const double operations = result.value(QStringLiteral("operations")).toDouble();
    const double wall = result.value(QStringLiteral("seconds")).toDouble();
    const double cpu = result.value(QStringLiteral("cpuSeconds")).toDouble();
    // Missing or unreadable output yields 0 for these values, so it ends here as a failure and not
    // as a division by zero.
    if (operations <= 0 || wall <= 0)
        return {};
    return {operations / wall, cpu > 0 ? operations / cpu : 0};
}

// What no sender can skip: a fresh P-256 key pair and one ECDH with the
// receiver's key, already loaded. The key generation context is made once,
// as the cheapest road through EVP does it; oneCallKeygen takes
// EVP_PKEY_Q_keygen instead, which builds the group anew every time.
bool floorOperation(const Inputs &inputs, int i, bool oneCallKeygen)
{
    // Built on the first call and shared by all later ones, which keeps the group setup out of the
    // per-operation cost.
    static const Corvane::EvpPkeyCtxPtr generation = [] {
        Corvane::EvpPkeyCtxPtr made(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
        // A writable array because the OSSL_PARAM constructor takes a non-const pointer; the size
        // 0 makes it use the string's length.
        char group[] = "prime256v1";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("group", group, 0), OSSL_PARAM_construct_end()};
        if (made && EVP_PKEY_keygen_init(made.get()) == 1)
            EVP_PKEY_CTX_set_params(made.get(), params);
        return made;
    }();
    // Must start as null: EVP_PKEY_generate then allocates the key, which the smart pointer below
    // takes over and frees.
    EVP_PKEY *generated = nullptr;
    if (oneCallKeygen)
        generated = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    else if (EVP_PKEY_generate(generation.get(), &generated) != 1)
        generated = nullptr;
    const Corvane::EvpPkeyPtr key(generated);
    // If no key was made, the context is null as well, and the chain below stops at its first test
    // and returns false.
    const Corvane::EvpPkeyCtxPtr context(key ? EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr) : nullptr);
    unsigned char secret[32];
    // Holds the buffer's capacity going in and the secret's length coming out. A P-256 secret is
    // one 32-byte coordinate, so it just fits.
    size_t size = sizeof(secret);
    // The index wraps around the receivers as in the sender's operations. The last argument of the
    // set_peer call is 0, which leaves validation of the peer key out of the floor's cost.
    return context && EVP_PKEY_derive_init(context.get()) == 1
        && EVP_PKEY_derive_set_peer_ex(context.get(), inputs.receiverKeys[size_t(i) % inputs.receiverKeys.size()].get(),
                                       0)
                == 1
        && EVP_PKEY_derive(context.get(), secret, &size) == 1;
}

// Takes a copy, so sorting leaves the caller's order alone. For 3, 1, 2 it gives 2; for 1, 2, 3,
// 10 it gives 2.5. The list must not be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

// Returns false when a contender fails; a missed goal is only printed and doesn't change the
// result.
bool measureRates(const RateOptions &options)
{
    const Inputs inputs = makeInputs(options.payloadSize);
    Corvane::WebPushSender sender(inputs.vapid, inputs.subject);
    // The private class lets prepare() be called directly, so a request is built without being
    // sent and no network time enters the rates.
    Corvane::WebPushSenderPrivate *d = Corvane::WebPushSenderPrivate::get(&sender);
    Corvane::WebPushMessage message(inputs.payload);
    message.setTtl(60);
    // Adding up the body sizes makes use of each prepared request, and a sum of 0 at the end shows
    // that nothing was built.
    qsizetype sink = 0;
    const auto prepare = [&](int i, bool freshToken) {
        // Emptying the token cache forces a new signature for this message. Without it, the 16
        // receivers share the one token of their audience.
        if (freshToken)
            d->tokens.clear();
        const Corvane::PreparedRequest prepared =
                d->prepare(inputs.subscriptions[size_t(i) % inputs.subscriptions.size()], message);
        sink += prepared.body.size();
        return prepared.error.isEmpty();
    };

    constexpr int contenders = 5;
    // This order is also that of rates, wall, cpu and rate, and the ratios at the end pick
    // contenders by these positions.
    const char *names[contenders] = {"ours, fresh JWT per message", "ours, JWT reused per audience",
                                     "npm web-push generateRequestDetails", "floor: P-256 keygen + ECDH derive",
                                     "  the same, one-call EVP_PKEY_Q_keygen"};
    std::vector<double> wall[contenders];
    std::vector<double> cpu[contenders];
    std::printf("Payload %d bytes, VAPID on, 16 receivers behind one audience; %d rounds of %.2g s per "
                "contender, ours and the floors taking turns in 20 ms slices, npm web-push after them.\n",
                options.payloadSize, options.rounds, options.seconds);
    for (int round = 0; round < options.rounds; ++round) {
        std::vector<Rate> rates = measure({[&](int i) { return prepare(i, true); },
                                           [&](int i) { return prepare(i, false); },
                                           [&](int i) { return floorOperation(inputs, i, false); },
                                           [&](int i) { return floorOperation(inputs, i, true); }},
                                          options.seconds);
        // measure() returns the two of ours and then the two floors. Inserting at position 2 moves
        // the floors to 3 and 4, in line with names.
        rates.insert(rates.begin() + 2, measureNpm(inputs, options.seconds));
        for (int contender = 0; contender < contenders; ++contender) {
            if (rates[contender].perSecond <= 0) {
                std::fprintf(stderr, "corvane_webpush_bench: \"%s\" failed\n", names[contender]);
                return false;
            }
            wall[contender].push_back(rates[contender].perSecond);
            cpu[contender].push_back(rates[contender].perCpuSecond);
        }
    }
    // With zero rounds nothing was added, so this also keeps median() from being called on empty
    // lists.
    if (sink == 0)
        return false;

    std::printf("\n%-40s %14s %14s\n", "", "msg/s (wall)", "msg/s (CPU)");
    double rate[contenders];
    for (int contender = 0; contender < contenders; ++contender) {
        // The median over the rounds keeps one disturbed round from shifting the result, as it
        // would a mean.
        rate[contender] = median(wall[contender]);
        std::printf("%-40s %14.0f %14.0f\n", names[contender], rate[contender], median(cpu[contender]));
    }
    const auto ratio = [](const char *what, double value, double goal) {
        std::printf("%-52s %6.2f  (goal >= %.2f: %s)\n", what, value, goal, value >= goal ? "met" : "NOT met");
    };
    std::printf("\nMedian rates, wall time:\n");
    ratio("fresh JWT / npm web-push", rate[0] / rate[2], 3.0);
    ratio("reused JWT / npm web-push", rate[1] / rate[2], 3.0);
    // The floor does only part of a sender's work, so this ratio is expected to stay below 1: 9000
    // against 10000 messages per second gives 0.90 and just meets the goal.
    ratio("reused JWT / floor (keygen + derive)", rate[1] / rate[3], 0.9);
    std::printf("%-52s %6.2f  (for information)\n", "reused JWT / floor with one-call keygen", rate[1] / rate[4]);
    std::fflush(stdout);
    return true;
}

} // namespace CorvaneBench
