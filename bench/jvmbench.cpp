// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// The Java side: the whole road of a push message from Java through the
// "message" native to a slot, and a connector's construction with a stored
// registration.

#include "benchfixtures.h"

#include "distributorcontrol.h"
#include "javaexception.h"
#include "javastring.h"
#include "javavm.h"

#include <Corvane/connector.h>
#include <Corvane/contentencryption.h>

#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QStandardPaths>

#include <dlfcn.h>

#include <chrono>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using Corvane::Testing::DistributorControl;
using Corvane::Testing::JavaGlobalRef;
using Corvane::Testing::JavaLocalRef;
using Corvane::Testing::JavaVirtualMachine;

namespace Corvane::Bench {

namespace {

// Times encrypted messages travelling from a Java loop into a connector's slot, times the
// construction of a connector that finds stored state, and breaks allocations down by the object
// that made them. A Road prepares connectors, encrypted messages and Java references once, then
// pump hands a whole batch to Java, whose messages come back through messageReceived and are
// counted. The evidence functions run similar work between startRecording and stopRecording, then
// summarise and print the shared record buffer. DistributorControl and that buffer are
// process-wide, so set-up, recording and summarising must not overlap.
const QString distributorName = QStringLiteral("org.example.distributor");
const QString endpointUrl = QStringLiteral("https://push.example.net/UP?token=bench");
const QString description = QStringLiteral("corvane bench");
constexpr char libraryWarnings[] = "org.quarn.corvane.client.warning=false";

// Every connector but the owner hears about the other connectors'
// registrations and warns about each; that is expected here.
class QuietLibraryWarnings
{
public:
    // The filter rules are process-wide, and the destructor clears them instead of restoring
    // earlier ones, so keep the scope short and do not nest it.
    QuietLibraryWarnings() { QLoggingCategory::setFilterRules(QLatin1String(libraryWarnings)); }
    ~QuietLibraryWarnings() { QLoggingCategory::setFilterRules(QString()); }
};

QString lastRegisteredToken()
{
    const QList<QStringList> calls = DistributorControl::calls();
    for (auto it = calls.crbegin(); it != calls.crend(); ++it) {
        if (it->value(0) == QLatin1String("register"))
            return it->value(1);
    }
    return QString();
}

// N live connectors, each registered under a token of its own; the last one
// owns the token the messages carry and counts what it receives.
class Road
{
public:
    // Must succeed before pump or messageSize is used. connectorCount must be at least 1, because
    // the last connector becomes the owner. On failure it fills *error and returns false.
    bool setUp(int connectorCount, int contentSize, bool withMessageId, QString *error);
    ~Road();

    void pump(int count);

    // Size of the encrypted message, not of its content; first() needs the non-empty pool that
    // setUp checks for.
    qsizetype messageSize() const { return m_messages.first().size(); }
    quint64 received = 0;
    quint64 receivedBytes = 0;
    QByteArray content;

private:
    bool fail(QString *error, const QString &text)
    {
        *error = text;
        return false;
    }

    // Declared after the counters, so the connectors are destroyed before the counters that the
    // owner's lambda writes to.
    std::vector<std::unique_ptr<Connector>> m_connectors;
    QList<QByteArray> m_messages;
    // A JNIEnv belongs to one thread, so pump has to run on the thread that called setUp.
    JNIEnv *m_env = nullptr;
    // The global reference keeps the class loaded, and m_run stays valid only as long as the class
    // is.
    JavaGlobalRef m_pumpClass;
    jmethodID m_run = nullptr;
    JavaGlobalRef m_token;
    JavaGlobalRef m_javaMessages;
    // Stays null unless setUp was asked for a message id; pump then passes null to Java.
    JavaGlobalRef m_messageId;
};

bool Road::setUp(int connectorCount, int contentSize, bool withMessageId, QString *error)
{
    if (!ensureJvm(error))
        return false;
    m_env = JavaVirtualMachine::env();
    DistributorControl::reset();
    DistributorControl::setSelected(distributorName);
    DistributorControl::setRegisterAnswer(QStringLiteral("newEndpoint"), endpointUrl);
    {
        // Limited to the registrations, so warnings during the pumping still show.
        const QuietLibraryWarnings quiet;
        for (int i = 0; i < connectorCount; ++i) {
            auto connector = std::make_unique<Connector>(QStringLiteral("bench-road-%1").arg(i));
            connector->registerClient(description);
            if (connector->state() != Connector::Registered)
                return fail(error, QStringLiteral("Connector %1 did not register").arg(i));
            m_connectors.push_back(std::move(connector));
        }
    }
    Connector *owner = m_connectors.back().get();
    // The owner registered last, so the newest recorded token is its own. Another registration
    // between the loop and this line would pair the owner's keys with a foreign token.
    const QString token = lastRegisteredToken();
    const QByteArray publicKey = owner->contentEncryptionPublicKey();
    const QByteArray authSecret = owner->contentEncryptionAuthSecret();
    content = makeContent(contentSize);
    m_messages = encryptPool(content, publicKey, authSecret);
    // Checked before the Java objects are built, since an empty pool would also break messageSize.
    if (token.isEmpty() || m_messages.isEmpty())
        return fail(error, QStringLiteral("No token or no messages"));

    JNIEnv *env = m_env;
    // The temporary local reference lives until the end of the full expression, long enough for
    // the global one to be made from it.
    m_token = JavaGlobalRef(env, Testing::toJavaString(env, token).get());
    // "[B" is JNI's name for byte[], so the array below is a byte[][].
    const JavaLocalRef<jclass> byteArrayClass(env, env->FindClass("[B"));
    const JavaLocalRef<jobjectArray> messages(
            env, env->NewObjectArray(jsize(m_messages.size()), byteArrayClass.get(), nullptr));
    for (qsizetype i = 0; messages && i < m_messages.size(); ++i) {
        const QByteArray &message = m_messages.at(i);
        const JavaLocalRef<jbyteArray> bytes(env, env->NewByteArray(jsize(message.size())));
        env->SetByteArrayRegion(bytes.get(), 0, jsize(message.size()),
                                reinterpret_cast<const jbyte *>(message.constData()));
        env->SetObjectArrayElement(messages.get(), jsize(i), bytes.get());
    }
    m_javaMessages = JavaGlobalRef(env, messages.get());
    if (withMessageId)
        m_messageId = JavaGlobalRef(env, Testing::toJavaString(env, QStringLiteral("bench-message")).get());
    const JavaLocalRef<jclass> pumpClass(env, env->FindClass("org/quarn/corvane/bench/Pump"));
    // The signature stands for a static void run(String, byte[][], String, int); pump passes
    // token, messages, message id and count in that order, and JNI does not check the arguments
    // against it. The lookup is skipped when the class was not found.
    m_run = pumpClass ? env->GetStaticMethodID(pumpClass.get(), "run", "(Ljava/lang/String;[[BLjava/lang/String;I)V")
                 : nullptr;
    const QString thrown = Testing::takeJavaException(env);
    if (!thrown.isNull() || !m_run || !m_token || !m_javaMessages)
        return fail(error, QStringLiteral("Java set-up failed: %1").arg(thrown));
    m_pumpClass = JavaGlobalRef(env, pumpClass.get());

    // The lambda holds this, so a Road must stay at its address once set up. The owner as context
    // object ends the connection when it is destroyed.
    QObject::connect(owner, &Connector::messageReceived, owner, [this](const QByteArray &message) {
        ++received;
        receivedBytes += quint64(message.size());
    });

    // The first road of the process lets the JIT compile the pump loop and
    // the native's wrapper before anything is timed.
    static bool warmed = false;
    if (!warmed) {
        warmed = true;
        // Needs the class, the method and the connection made above, so the warm-up comes last.
        pump(4000);
    }
    // Drops the warm-up's 4000 messages, which would otherwise make the comparison in road fail.
    received = 0;
    receivedBytes = 0;
    return true;
}

Road::~Road()
{
    // Each Road reuses the names from bench-road-0 upwards, so state left behind would be found by
    // the next Road's connectors.
    for (const auto &connector : m_connectors)
        connector->removeState();
}

void Road::pump(int count)
{
    // One JNI call covers count messages, so the cost of entering Java is spread over the batch.
    m_env->CallStaticVoidMethod(static_cast<jclass>(m_pumpClass.get()), m_run, m_token.get(),
                                m_javaMessages.get(), m_messageId.get(), jint(count));
    // A Java exception does not unwind C++; it stays pending, and most JNI calls are not allowed
    // until it has been taken.
    const QString thrown = Testing::takeJavaException(m_env);
    if (!thrown.isNull())
        qFatal("Pump.run threw: %s", qPrintable(thrown));
}

// Messages per pump in the timed loop. The same number goes to KeepRunningBatch, so an iteration
// is one message: 10 batches give 640 iterations.
constexpr int Batch = 64;

void road(benchmark::State &state, bool withMessageId)
{
    Road road;
    QString error;
    if (!road.setUp(int(state.range(0)), int(state.range(1)), withMessageId, &error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    // Created after setUp, so that registering and encrypting are not counted.
    const AllocationCounters allocations;
    while (state.KeepRunningBatch(Batch))
        road.pump(Batch);
    allocations.report(state, double(state.iterations()));
    // No event loop runs between the pumping and this check, so it also requires delivery within
    // the call. For 640 iterations of 100 bytes it expects 640 messages and 64000 bytes.
    if (road.received != quint64(state.iterations())
        || road.receivedBytes != quint64(state.iterations()) * quint64(road.content.size())) {
        state.SkipWithError("The slot did not get every message's content");
        return;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["msg_B"] = double(road.messageSize());
}

void roadWithoutId(benchmark::State &state)
{
    road(state, false);
}

void roadWithId(benchmark::State &state)
{
    road(state, true);
}

// Construction with a stored registration: read the state file, ask for
// the selected distributor, attach to it and send the registration. The
// distributor does not answer, so nothing is written back. Destruction is
// not timed.
void constructStored(benchmark::State &state)
{
    QString error;
    if (!ensureJvm(&error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    const QString service = QStringLiteral("bench-stored");
    DistributorControl::reset();
    DistributorControl::setSelected(distributorName);
    DistributorControl::setRegisterAnswer(QStringLiteral("newEndpoint"), endpointUrl);
    {
        // The scope ends this connector before the timed ones use the same service name, and its
        // state is left stored for them.
        Connector stored(service);
        stored.registerClient(description);
        stored.contentEncryptionPublicKey();
        if (stored.state() != Connector::Registered) {
            state.SkipWithError("Could not store a registration");
            return;
        }
    }
    // Must follow the stored registration above, which needed an answer to reach Registered.
    DistributorControl::setRegisterAnswer(QString());

    qint64 registering = 0;
    AllocationCount allocations;
    std::int64_t sinceReset = 0;
    for (auto _ : state) {
        // Both allocation snapshots lie outside the two clock readings, so taking them adds
        // nothing to the time.
        const AllocationCount before = threadAllocations();
        const auto start = std::chrono::steady_clock::now();
        auto connector = std::make_unique<Connector>(service);
        const auto end = std::chrono::steady_clock::now();
        const AllocationCount after = threadAllocations();
        // Pairs with UseManualTime at registration; without that the benchmark would report the
        // whole loop body, destruction included.
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        allocations.calls += after.calls - before.calls;
        allocations.bytes += after.bytes - before.bytes;
        registering += connector->state() == Connector::Registering ? 1 : 0;
        // Destroyed before the next pass, so two connectors for one service never exist at once
        // here.
        connector.reset();
        // The stand-in records every call; keep its list short.
        if (++sinceReset == 4096) {
            sinceReset = 0;
            DistributorControl::reset();
            // The next construction needs a selected distributor, so it is chosen again after the
            // reset, as in the set-up.
            DistributorControl::setSelected(distributorName);
        }
    }
    // Removed once the last connector is gone. main turns on the test mode of QStandardPaths, so
    // this is not the user's real configuration directory.
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)
                  + QLatin1String("/corvane-") + service);
    if (registering != state.iterations()) {
        state.SkipWithError("A restored connector did not start registering");
        return;
    }
    const double iterations = double(state.iterations());
    state.counters["allocs/op"] = benchmark::Counter(double(allocations.calls) / iterations);
    state.counters["alloc_B/op"] = benchmark::Counter(double(allocations.bytes) / iterations);
    state.SetItemsProcessed(state.iterations());
}

// --- Allocation evidence --------------------------------------------------

std::string objectName(const void *address)
{
    // dladdr finds the loaded object that contains the calling address. Code the VM generates at
    // run time belongs to no such object, hence the fallback text.
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname)
        return "(no object: generated code)";
    std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    // Keeps the file name: "/opt/lib/libx.so" becomes "libx.so", and a path without a slash is
    // returned whole.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Holds totals while summarise counts, and averages per message once it returns.
struct Summary
{
    double calls = 0;
    double bytes = 0;
    std::map<std::string, double> callsByObject;
    std::map<std::string, double> largeByObject; // blocks of at least the message size
    std::map<std::size_t, double> largeSizes;
};

// Reads the records of the last recording, so call it before the next startRecording and after
// stopRecording, as its own maps allocate too. messages must be the non-zero number handled while
// recording.
Summary summarise(int messages, std::size_t messageSize)
{
    Summary summary;
    for (std::size_t i = 0; i < recordCount(); ++i) {
        const AllocationRecord &entry = record(i);
        const std::string object = objectName(entry.caller);
        summary.calls += 1;
        summary.bytes += double(entry.size);
        summary.callsByObject[object] += 1;
        if (entry.size >= messageSize) {
            summary.largeByObject[object] += 1;
            summary.largeSizes[entry.size] += 1;
        }
    }
    // Held as a double so that fractions survive: 128 records over 256 messages give 0.5
    // allocations per message.
    const double n = messages;
    summary.calls /= n;
    summary.bytes /= n;
    for (auto &entry : summary.callsByObject)
        entry.second /= n;
    for (auto &entry : summary.largeByObject)
        entry.second /= n;
    for (auto &entry : summary.largeSizes)
        entry.second /= n;
    return summary;
}

void printSummary(std::ostream &out, const std::string &label, std::size_t messageSize,
                  const Summary &summary)
{
    out << "  " << label << " (message " << messageSize << " B)\n";
    out << "    allocations/message " << summary.calls << ", bytes/message " << summary.bytes << "\n";
    out << "    by calling object:";
    for (const auto &entry : summary.callsByObject)
        out << "  " << entry.first << " " << entry.second;
    out << "\n    blocks >= message size per message:";
    // One test covers both maps, because summarise fills largeByObject and largeSizes together.
    if (summary.largeByObject.empty())
        out << " none";
    for (const auto &entry : summary.largeByObject)
        out << "  " << entry.second << " from " << entry.first;
    for (const auto &entry : summary.largeSizes)
        out << "  [" << entry.first << " B x " << entry.second << "]";
    out << "\n";
}

// Serves as both the number of messages recorded and the divisor in summarise; the two must agree
// for the averages to be right.
constexpr int EvidenceMessages = 256;

bool recordDecrypt(std::ostream &out, int contentSize)
{
    const ContentEncryption keys = ContentEncryption::generateKeys();
    const QList<QByteArray> pool = encryptPool(makeContent(contentSize), keys.publicKey(), keys.authSecret());
    if (pool.isEmpty())
        return false;
    qsizetype total = 0;
    for (const QByteArray &message : pool)
        total += keys.decrypt(message).size(); // warm: first-use fetches inside OpenSSL
    startRecording();
    // Wraps round the pool: with 64 messages, pass 70 decrypts entry 6 again.
    for (int i = 0; i < EvidenceMessages; ++i)
        total += keys.decrypt(pool.at(i % pool.size())).size();
    const bool complete = stopRecording();
    // Uses the summed sizes, so the compiler cannot drop the decryptions as unused.
    benchmark::DoNotOptimize(total);
    printSummary(out, "decrypt alone, " + std::to_string(contentSize) + " B content",
                 std::size_t(pool.first().size()), summarise(EvidenceMessages, std::size_t(pool.first().size())));
    return complete;
}

bool recordRoad(std::ostream &out, int connectors, int contentSize, QString *error)
{
    Road road;
    if (!road.setUp(connectors, contentSize, false, error))
        return false;
    // Runs messages through before recording, so allocations made on first use stay out of the
    // figures.
    road.pump(Corvane::Bench::PoolSize);
    startRecording();
    road.pump(EvidenceMessages);
    const bool complete = stopRecording();
    printSummary(out,
                 "JVM road, " + std::to_string(connectors) + " connector(s), " + std::to_string(contentSize)
                         + " B content",
                 std::size_t(road.messageSize()), summarise(EvidenceMessages, std::size_t(road.messageSize())));
    return complete;
}

// What HotSpot's GetByteArrayElements allocates by itself, outside the library.
bool recordElements(std::ostream &out, int size)
{
    JNIEnv *env = JavaVirtualMachine::env();
    // Made before recording starts, so the array itself is not counted.
    const JavaLocalRef<jbyteArray> array(env, env->NewByteArray(size));
    startRecording();
    for (int i = 0; i < EvidenceMessages; ++i) {
        jbyte *elements = env->GetByteArrayElements(array.get(), nullptr);
        // JNI_ABORT releases the elements without copying them back, which suits a read-only use.
        env->ReleaseByteArrayElements(array.get(), elements, JNI_ABORT);
    }
    const bool complete = stopRecording();
    printSummary(out, "control: GetByteArrayElements + Release(JNI_ABORT) alone", std::size_t(size),
                 summarise(EvidenceMessages, std::size_t(size)));
    return complete;
}

} // namespace

// The argument order must match range(0) and range(1) in road. printRatios in main.cpp looks
// results up by names such as jvm_road/connectors:1/bytes:100, so a renamed benchmark or argument
// shows there as "not run".
void registerJvmBenchmarks()
{
    benchmark::RegisterBenchmark("jvm_road", roadWithoutId)
            ->ArgNames({"connectors", "bytes"})
            ->Args({1, 100})
            ->Args({10, 100})
            ->Args({100, 100})
            ->Args({10000, 100})
            ->Args({1, 3900})
            ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("jvm_road_with_ack", roadWithId)
            ->ArgNames({"connectors", "bytes"})
            ->Args({1, 100})
            ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("construct_stored", constructStored)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
}

bool printAllocationEvidence(std::ostream &out)
{
    QString error;
    if (!ensureJvm(&error)) {
        out << "Allocation evidence skipped: " << error.toStdString() << "\n";
        return false;
    }
    out << "Allocations on the application's thread, " << EvidenceMessages
        << " messages each (operator new and malloc interposed in this binary):\n";
    bool complete = recordDecrypt(out, 100);
    // The call stands left of && so that it runs even after an earlier part failed; swapped, one
    // failure would skip the remaining parts.
    complete = recordRoad(out, 1, 100, &error) && complete;
    complete = recordRoad(out, 100, 100, &error) && complete;
    complete = recordDecrypt(out, 3900) && complete;
    complete = recordRoad(out, 1, 3900, &error) && complete;
    // 4003 bytes is the size of a message with 3,900 bytes of content, so this control compares
    // with the large-message figures above.
    complete = recordElements(out, 4003) && complete;
    out << "  The VM (" << jvmDescription().toStdString() << ") reports isCopy="
        << (jvmCopiesByteArrayElements() ? "true" : "false") << " from GetByteArrayElements.\n";
    if (!error.isEmpty())
        out << "  Set-up error: " << error.toStdString() << "\n";
    if (!complete)
        out << "  (the record buffer overflowed; the figures are incomplete)\n";
    return complete && error.isEmpty();
}

} // namespace Corvane::Bench
