// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Arbitrary sequences of the four distributor events (newEndpoint,
// registrationFailed, unregistered, message) and of the application's
// commands, against two connectors.
//
// The events go through the library's real natives, as registered by
// JNI_OnLoad, but into an in-process stand-in for the Java side
// (fakejava.cpp) rather than a Java VM. Calling the ConnectorPrivate handlers
// directly would skip the natives' string and array handling and the fan-out
// over live connectors, and without a distributor object no command would
// ever leave the queue. A real VM would reach the same code at a thousandth of
// the speed, with its own threads and allocations blurring coverage, leak
// checks and reproducibility. The stand-in also checks the JNI rules (no call
// with an exception pending, references and lent characters given back).
//
// Tokens are chosen so that answers hit: a byte picks a connector's own
// token, the last token sent to the distributor, an empty or null string, or
// a string from the input.

#include "fakejava.h"
#include "fuzzsupport.h"
#include "rfc8291keys.h"

#include "connector_p.h"
#include "decryption_p.h"
#include "jnidistributorlink_p.h"
#include "messageencryption_p.h"

#include <Corvane/connector.h>

#include <QtCore/QFile>
#include <QtCore/QMetaEnum>
#include <QtCore/QSet>
#include <QtCore/QSettings>

#include <fuzzer/FuzzedDataProvider.h>

#include <openssl/rand.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

using namespace Corvane;
using namespace Corvane::Fuzzing;
// Restored connectors get the receiver keys, and every message here is
// encrypted with the sender's key pair and salt.
using namespace Corvane::Fuzzing::Rfc8291;

namespace {


constexpr int maxOperations = 48;

// Made once per process and put at the front of every encrypted plaintext:
// message contents must never reach a log line, and the input cannot know it.
QByteArray plaintextMarker;

struct Slot
{
    std::unique_ptr<Connector> connector;
    ConnectorPrivate *d = nullptr;
    QString service;
    QList<QByteArray> received;
    int endpointSignals = 0;
    QSet<QString> deliveredIds; // the message ids this connector took
    bool retryOnError = false; // a slot that registers again from stateChanged(Error)
    bool registerOnLoss = false; // a slot that registers again from endpointChanged("")
};

struct Snapshot
{
    bool live = false;
    bool taken = false; // another live connector had its service name
    QString token;
    QString endpoint;
    Connector::State state = Connector::Unregistered;
    CommandKind current = NoCommand;
    QList<CommandKind> queue;
    bool hasKeys = false;
    bool hasDistributor = false;
};

Slot clients[2];
bool sameService = false;

// CORVANE_FUZZ_TRACE=1 prints each step, for reading a crashing input.
const bool tracing = qEnvironmentVariableIsSet("CORVANE_FUZZ_TRACE");

void trace(const char *step, int k = -1, const QString &detail = QString())
{
    if (!tracing)
        return;
    std::fprintf(stderr, "%s", step);
    if (k >= 0)
        std::fprintf(stderr, " [%d]", k);
    if (!detail.isNull())
        std::fprintf(stderr, " \"%s\"", qPrintable(detail));
    for (int i = 0; i < 2; ++i) {
        const Slot &slot = clients[i];
        if (!slot.connector) {
            std::fprintf(stderr, " | %d: none", i);
            continue;
        }
        QStringList queue;
        for (CommandKind entry : slot.d->commandQueue)
            queue << QString::number(int(entry));
        std::fprintf(stderr, " | %d: %s token=%s out=%d queue=[%s] dist=%d vapid=%d/%d", i,
                     stateName(slot.d->state), qPrintable(slot.d->token), int(slot.d->currentCommand),
                     qPrintable(queue.join(QLatin1Char(','))), int(slot.d->hasDistributor()),
                     int(slot.d->vapidRequired), int(!slot.d->vapidPublicKey.isEmpty()));
    }
    std::fprintf(stderr, "\n");
}

QString filePath(const QString &service)
{
    return configDirectory() + QLatin1String("/corvane-") + service;
}

Snapshot snapshot(const Slot &slot)
{
    if (!slot.connector)
        return {};
    const ConnectorPrivate *d = slot.d;
    return {true, d->serviceTaken, d->token, d->endpoint, d->state, d->currentCommand,
            d->commandQueue, d->contentEncryption.hasKeys(), d->hasDistributor()};
}

int slotOfDistributor(const void *object)
{
    for (int k = 0; k < 2; ++k) {
        const auto *jni =
                clients[k].connector ? dynamic_cast<const JniDistributorLink *>(clients[k].d->distributor.get())
                                     : nullptr;
        if (jni && jni->javaObject() == object)
            return k;
    }
    return -1;
}

void checkInvariants(const Slot &slot)
{
    if (!slot.connector)
        return;
    const ConnectorPrivate *d = slot.d;
    FUZZ_CHECK(stateName(d->state) != nullptr);
    FUZZ_CHECK(d->currentCommand == NoCommand || d->currentCommand == RegisterCommand
               || d->currentCommand == UnregisterCommand);
    // Something is out only with a distributor to answer it.
    FUZZ_CHECK(d->currentCommand == NoCommand || d->hasDistributor());
    for (qsizetype i = 0; i < d->commandQueue.size(); ++i) {
        const CommandKind entry = d->commandQueue.at(i);
        FUZZ_CHECK(entry == NoCommand || entry == RegisterCommand || entry == UnregisterCommand);
        if (i == 0)
            continue;
        // Coalescing leaves no equal neighbours and no opposite ones.
        const CommandKind before = d->commandQueue.at(i - 1);
        FUZZ_CHECK(entry != before);
        FUZZ_CHECK(!(entry == RegisterCommand && before == UnregisterCommand));
        FUZZ_CHECK(!(entry == UnregisterCommand && before == RegisterCommand));
    }
    // With a distributor, only a register held back for want of a VAPID key
    // keeps the queue waiting while nothing is out.
    if (d->hasDistributor() && d->currentCommand == NoCommand && !d->commandQueue.isEmpty()) {
        FUZZ_CHECK(d->commandQueue.head() == RegisterCommand);
        FUZZ_CHECK(d->vapidRequired && d->vapidPublicKey.isEmpty());
    }
}

void create(int k, FuzzedDataProvider &in)
{
    Slot &slot = clients[k];
    FakeJava::Script &script = FakeJava::script();
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: script.selection = FakeJava::Script::Selection::Empty; break;
    case 1: script.selection = FakeJava::Script::Selection::Null; break;
    case 2: script.selection = FakeJava::Script::Selection::Throws; break;
    default: script.selection = FakeJava::Script::Selection::Name; break;
    }
    script.constructorThrows = in.ConsumeIntegralInRange<int>(0, 7) == 0;
    slot.received.clear();
    slot.endpointSignals = 0;
    slot.deliveredIds.clear();
    const Slot &other = clients[1 - k];
    const bool taken = other.connector && other.service == slot.service && !other.d->serviceTaken;
    slot.connector = std::make_unique<Connector>(slot.service);
    slot.d = slot.connector->findChild<ConnectorPrivate *>(QString(), Qt::FindDirectChildrenOnly);
    FUZZ_CHECK(slot.d);
    FakeJava::checkQuiet();
    Connector *connector = slot.connector.get();
    QObject::connect(connector, &Connector::messageReceived, connector,
                     [&slot](const QByteArray &message) { slot.received.append(message); });
    QObject::connect(connector, &Connector::endpointChanged, connector, [&slot](const QString &endpoint) {
        ++slot.endpointSignals;
        FUZZ_CHECK(endpoint == slot.d->endpoint);
        if (endpoint.isEmpty() && slot.registerOnLoss)
            slot.connector->registerClient(slot.d->description);
    });
    QObject::connect(connector, &Connector::stateChanged, connector, [&slot](Connector::State state) {
        FUZZ_CHECK(state == slot.d->state);
        if (state == Connector::Error && slot.retryOnError)
            slot.connector->registerClient(slot.d->description);
    });

    const ConnectorPrivate *d = slot.d;
    // A second live connector of one service name does nothing at all.
    FUZZ_CHECK(d->serviceTaken == taken);
    if (taken) {
        FUZZ_CHECK(d->state == Connector::Error && !d->hasDistributor() && d->token.isEmpty());
        return;
    }
    const bool selected = script.selection == FakeJava::Script::Selection::Name;
    FUZZ_CHECK(d->hasDistributor() == (selected && !script.constructorThrows));
    if (!selected)
        FUZZ_CHECK(d->state == Connector::NoDistributor);
    // A restored token registers again at once, under that token.
    if (d->hasDistributor() && !d->token.isEmpty() && !(d->vapidRequired && d->vapidPublicKey.isEmpty()))
        FUZZ_CHECK(d->state == Connector::Registering && d->currentCommand == RegisterCommand);
}

// Writes what a connector of this service would find from an earlier run.
void restore(const QString &service, FuzzedDataProvider &in)
{
    const int what = in.ConsumeIntegral<uint8_t>();
    if (!(what & 1))
        return;
    QSettings settings(filePath(service), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Client"));
    settings.setValue(QStringLiteral("Token"), QStringLiteral("{restored-%1}").arg(service));
    settings.setValue(QStringLiteral("Endpoint"), QStringLiteral("https://push.example/UP?restored"));
    settings.setValue(QStringLiteral("VapidRequired"), bool(what & 2));
    if (what & 4) {
        settings.setValue(QStringLiteral("ContentEncryptionPublicKey"), fromHex(receiverPublicKey));
        settings.setValue(QStringLiteral("ContentEncryptionPrivateKey"), fromHex(receiverPrivateKey));
        settings.setValue(QStringLiteral("contentEncryptionAuthSecret"), fromHex(authSecret));
    }
}

QString text(FuzzedDataProvider &in)
{
    return QString::fromUtf8(QByteArray::fromStdString(in.ConsumeRandomLengthString(48)));
}

// A String for the natives, and the QString the library should see for it.
struct JavaString
{
    jstring ref;
    QString value;
};

JavaString javaText(FuzzedDataProvider &in)
{
    if (in.ConsumeBool()) {
        const QString value = text(in);
        return {FakeJava::string(value), value};
    }
    // Raw UTF-16, which Java strings may hold and UTF-8 cannot carry.
    const QByteArray units = QByteArray::fromStdString(in.ConsumeRandomLengthString(64));
    const jstring ref = FakeJava::stringFromUtf16(units);
    return {ref, QString(reinterpret_cast<const QChar *>(units.constData()), units.size() / 2)};
}

JavaString javaToken(FuzzedDataProvider &in)
{
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
    case 1: {
        const Slot &slot = clients[0];
        const QString own = slot.connector ? slot.d->token : QString();
        return {FakeJava::string(own), own};
    }
    case 2:
    case 3: {
        const Slot &slot = clients[1];
        const QString own = slot.connector ? slot.d->token : QString();
        return {FakeJava::string(own), own};
    }
    case 4: {
        const std::vector<FakeJava::Call> &calls = FakeJava::calls();
        const QString last = calls.empty() ? QString() : calls.back().arguments.value(0);
        return {FakeJava::string(last), last};
    }
    case 5: return {FakeJava::string(QString()), QString()};
    case 6: return {nullptr, QString()}; // null reaches the handlers as empty
    default: return javaText(in);
    }
}

// The answers a connector must give to an event, from its state before it.
void checkNewEndpoint(const Slot &slot, const Snapshot &before, const QString &token, const QString &endpoint)
{
    if (!before.live || !slot.connector)
        return;
    const ConnectorPrivate *d = slot.d;
    if (!before.token.isEmpty() && token == before.token) {
        QString rewritten = endpoint;
        rewritten.replace(QLatin1String("/UP?"), QLatin1String("/message?"));
        FUZZ_CHECK(d->endpoint == rewritten);
        FUZZ_CHECK(d->state == Connector::Registered);
        FUZZ_CHECK(d->currentCommand != RegisterCommand);
        FUZZ_CHECK(QFile::exists(d->stateFilePath()));
    } else {
        FUZZ_CHECK(d->token == before.token && d->endpoint == before.endpoint);
        FUZZ_CHECK(d->state == before.state && d->currentCommand == before.current);
        FUZZ_CHECK(d->commandQueue == before.queue);
    }
}

void checkRegistrationFailed(const Slot &slot, const Snapshot &before, const QString &token)
{
    if (!before.live || !slot.connector)
        return;
    const ConnectorPrivate *d = slot.d;
    if (!before.token.isEmpty() && token == before.token) {
        // A failure ends a registration that is out, not an unregistration.
        if (before.queue.isEmpty() && !slot.retryOnError) {
            FUZZ_CHECK(d->state == Connector::Error);
            FUZZ_CHECK(d->currentCommand == (before.current == UnregisterCommand ? UnregisterCommand : NoCommand));
        }
        // Only an unregistration queued behind it may clear the endpoint: the
        // distributor refused the token, so that ends here, token and all.
        FUZZ_CHECK(d->endpoint == before.endpoint || (d->endpoint.isEmpty() && d->token != before.token));
    } else {
        FUZZ_CHECK(d->token == before.token && d->endpoint == before.endpoint);
        FUZZ_CHECK(d->state == before.state && d->currentCommand == before.current);
        FUZZ_CHECK(d->commandQueue == before.queue);
    }
}

void checkUnregistered(const Slot &slot, const Snapshot &before, const QString &token, int signalsBefore)
{
    if (!before.live || !slot.connector)
        return;
    const ConnectorPrivate *d = slot.d;
    const bool own = !before.token.isEmpty() && token == before.token;
    // An endpoint is announced as cleared only when there was one.
    const bool announced = slot.endpointSignals > signalsBefore;
    if (before.taken) {
        FUZZ_CHECK(d->token.isEmpty() && d->state == before.state && !announced);
    } else if (token.isEmpty() || (own && before.current == UnregisterCommand)) {
        // Case A: the registration is gone, and so is the endpoint.
        FUZZ_CHECK(d->endpoint.isEmpty());
        FUZZ_CHECK(announced == !before.endpoint.isEmpty());
        if (before.queue.isEmpty() && !slot.registerOnLoss) {
            FUZZ_CHECK(d->token.isEmpty());
            FUZZ_CHECK(d->state == Connector::Unregistered && d->currentCommand == NoCommand);
        }
    } else if (own) {
        // Case B: the distributor ended it; the token stays for the next registration.
        FUZZ_CHECK(d->endpoint.isEmpty() && d->token == before.token);
        if (!slot.registerOnLoss)
            FUZZ_CHECK(d->state == Connector::Unregistered);
        FUZZ_CHECK(announced == !before.endpoint.isEmpty());
        FUZZ_CHECK(QFile::exists(d->stateFilePath()));
    } else {
        // Another connector's token, or nobody's: this one hears nothing.
        FUZZ_CHECK(d->endpoint == before.endpoint && d->token == before.token);
        FUZZ_CHECK(d->state == before.state && !announced);
        FUZZ_CHECK(d->currentCommand == before.current && d->commandQueue == before.queue);
    }
}

void event(FuzzedDataProvider &in, int kind)
{
    Snapshot before[2] = {snapshot(clients[0]), snapshot(clients[1])};
    int signalsBefore[2] = {clients[0].endpointSignals, clients[1].endpointSignals};
    const qsizetype receivedBefore[2] = {clients[0].received.size(), clients[1].received.size()};
    const size_t callsBefore = FakeJava::calls().size();
    const JavaString token = javaToken(in);
    static const char *const names[] = {"newEndpoint", "registrationFailed", "unregistered", "message"};
    trace(names[kind], -1, token.value);

    switch (kind) {
    case 0: {
        const JavaString endpoint = in.ConsumeBool()
            ? JavaString{FakeJava::string(QStringLiteral("https://push.example/UP?x=1/UP?")), QStringLiteral("https://push.example/UP?x=1/UP?")}
            : javaText(in);
        FakeJava::newEndpoint(token.ref, endpoint.ref);
        for (int k = 0; k < 2; ++k)
            checkNewEndpoint(clients[k], before[k], token.value, endpoint.value);
        break;
    }
    case 1: {
        const JavaString reason = javaText(in);
        FakeJava::registrationFailed(token.ref, reason.ref);
        for (int k = 0; k < 2; ++k)
            checkRegistrationFailed(clients[k], before[k], token.value);
        break;
    }
    case 2:
        FakeJava::unregistered(token.ref);
        for (int k = 0; k < 2; ++k)
            checkUnregistered(clients[k], before[k], token.value, signalsBefore[k]);
        break;
    default: {
        // The body: bytes as they come, none at all, or a message encrypted
        // for one connector's keys.
        const int target = in.ConsumeBool() ? 1 : 0;
        const int form = in.ConsumeIntegralInRange<int>(0, 2);
        QByteArray plaintext;
        QByteArray body;
        jbyteArray array = nullptr;
        if (form == 0) {
            body = QByteArray::fromStdString(in.ConsumeRandomLengthString(600));
            array = FakeJava::byteArray(body);
        } else if (form == 2 && clients[target].connector && before[target].hasKeys) {
            plaintext = plaintextMarker + QByteArray::fromStdString(in.ConsumeRandomLengthString(300));
            Corvane::MessageEncryption::Options options;
            options.salt = fromHex(salt);
            options.senderPublicKey = fromHex(senderPublicKey);
            options.senderPrivateKey = fromHex(senderPrivateKey);
            options.paddingLength = in.ConsumeIntegralInRange<int>(0, 40);
            body = Corvane::MessageEncryption::encrypt(plaintext, clients[target].d->contentEncryption.publicKey(),
                                           clients[target].d->contentEncryption.authSecret(), options);
            FUZZ_CHECK(!body.isEmpty());
            array = FakeJava::byteArray(body);
        }
        const JavaString id = in.ConsumeBool() ? JavaString{FakeJava::string(QString()), QString()} : javaText(in);
        FakeJava::message(token.ref, array, id.ref);

        for (int k = 0; k < 2; ++k) {
            Slot &slot = clients[k];
            if (!before[k].live || !slot.connector)
                continue;
            const bool own = !before[k].token.isEmpty() && token.value == before[k].token;
            // An id is delivered once; a repeat is only acknowledged again.
            const bool repeat = own && !id.value.isEmpty() && slot.deliveredIds.contains(id.value);
            if (own && !id.value.isEmpty())
                slot.deliveredIds.insert(id.value);
            // A connector with keys drops an "aes128gcm" body that does not
            // decrypt; what was encrypted for its own keys always arrives.
            const bool mayBeDropped = own && before[k].hasKeys && isShapedAsAes128gcm(body)
                    && !(k == target && !plaintext.isEmpty());
            // At most one delivery to the addressee, none to anyone else.
            const qsizetype deliveries = slot.received.size() - receivedBefore[k];
            FUZZ_CHECK(deliveries == (own && !repeat ? 1 : 0) || (mayBeDropped && deliveries == 0));
            if (deliveries == 0)
                continue;
            // Read after the native gave the elements back: the delivered
            // message must own its bytes.
            const QByteArray &delivered = slot.received.constLast();
            if (!plaintext.isEmpty() && k == target)
                FUZZ_CHECK(delivered == plaintext);
            else if (!before[k].hasKeys || !isShapedAsAes128gcm(body))
                FUZZ_CHECK(delivered == body);
        }
        // Acknowledged once per addressee with a distributor, when it has an id.
        size_t acknowledgements = 0;
        for (size_t i = callsBefore; i < FakeJava::calls().size(); ++i) {
            const FakeJava::Call &call = FakeJava::calls()[i];
            FUZZ_CHECK(call.method == QLatin1String("acknowledge"));
            FUZZ_CHECK(call.arguments == QStringList({token.value, id.value}));
            ++acknowledgements;
        }
        size_t expected = 0;
        for (int k = 0; k < 2; ++k) {
            if (before[k].live && before[k].hasDistributor && !before[k].token.isEmpty()
                && token.value == before[k].token && !id.value.isEmpty())
                ++expected;
        }
        FUZZ_CHECK(acknowledgements == expected);
        break;
    }
    }
}

void operate(FuzzedDataProvider &in)
{
    const int op = in.ConsumeIntegralInRange<int>(0, 13);
    const int k = in.ConsumeBool() ? 1 : 0;
    Slot &slot = clients[k];
    const size_t callsBefore = FakeJava::calls().size();

    if (op <= 3) {
        event(in, op);
    } else if (op == 12) {
        FakeJava::Script &script = FakeJava::script();
        const int mask = in.ConsumeIntegral<uint8_t>();
        script.registerThrows = mask & 1;
        script.unregisterThrows = mask & 2;
        script.acknowledgeThrows = mask & 4;
        clients[0].retryOnError = mask & 8;
        clients[1].retryOnError = mask & 16;
        clients[0].registerOnLoss = mask & 32;
        clients[1].registerOnLoss = mask & 64;
    } else if (op == 11) {
        slot.connector.reset();
        slot.d = nullptr;
        if (in.ConsumeBool())
            create(k, in);
    } else if (!slot.connector) {
        create(k, in);
    } else {
        Connector &connector = *slot.connector;
        ConnectorPrivate *d = slot.d;
        switch (op) {
        case 4: {
            const QString description = text(in);
            connector.registerClient(description);
            FUZZ_CHECK(d->description == description);
            break;
        }
        case 5: connector.unregisterClient(); break;
        case 6: {
            const QString key = in.ConsumeBool() ? QString() : text(in);
            connector.setVapidPublicKey(key);
            FUZZ_CHECK(connector.vapidPublicKey() == key);
            break;
        }
        case 7: {
            const bool required = in.ConsumeBool();
            connector.setVapidPublicKeyRequired(required);
            FUZZ_CHECK(connector.vapidPublicKeyRequired() == required);
            break;
        }
        case 8: {
            const QByteArray publicKey = connector.contentEncryptionPublicKey();
            const QByteArray authSecret = connector.contentEncryptionAuthSecret();
            if (d->serviceTaken) {
                FUZZ_CHECK(publicKey.isEmpty() && authSecret.isEmpty());
                break;
            }
            FUZZ_CHECK(publicKey.size() == 65 && authSecret.size() == 16);
            FUZZ_CHECK(d->contentEncryption.hasKeys());
            if (publicKey != fromHex(receiverPublicKey)) {
                watchSecret(d->contentEncryption.privateKey());
                watchSecret(authSecret);
            }
            break;
        }
        case 9: connector.removeState(); break;
        default: {
            // Destroyed and made again: restored from what it stored.
            slot.connector.reset();
            slot.d = nullptr;
            create(k, in);
            break;
        }
        }
    }
    FakeJava::checkQuiet();
    if (op > 3)
        trace(op == 12 ? "script" : op == 11 ? "destroy" : op == 4 ? "registerClient" : op == 5 ? "unregisterClient"
              : op == 6 ? "setVapidPublicKey" : op == 7 ? "setVapidPublicKeyRequired" : op == 8 ? "keys"
              : op == 9 ? "removeState" : "recreate", k);
    for (size_t i = callsBefore; i < FakeJava::calls().size(); ++i)
        trace(qPrintable(QLatin1String("  sent ") + FakeJava::calls()[i].method), -1,
              FakeJava::calls()[i].arguments.join(QLatin1Char(',')));

    // What went out to the distributor: at most one register or unregister per
    // connector, and that command is the one out afterwards.
    int sent[2] = {0, 0};
    for (size_t i = callsBefore; i < FakeJava::calls().size(); ++i) {
        const FakeJava::Call &call = FakeJava::calls()[i];
        FUZZ_CHECK(FakeJava::isDistributor(call.distributor));
        if (call.method == QLatin1String("acknowledge"))
            continue;
        const int owner = slotOfDistributor(call.distributor);
        if (owner < 0)
            continue; // its connector was destroyed and made again in this step
        ++sent[owner];
        const ConnectorPrivate *d = clients[owner].d;
        FUZZ_CHECK(!call.arguments.value(0).isEmpty());
        if (call.method == QLatin1String("register")) {
            FUZZ_CHECK(d->currentCommand == RegisterCommand);
            FUZZ_CHECK(call.arguments.value(0) == d->token);
            FUZZ_CHECK(!(d->vapidRequired && call.arguments.value(2).isEmpty()));
        } else {
            FUZZ_CHECK(call.method == QLatin1String("unregister"));
            FUZZ_CHECK(d->currentCommand == UnregisterCommand);
        }
    }
    FUZZ_CHECK(sent[0] <= 1 && sent[1] <= 1);
    checkInvariants(clients[0]);
    checkInvariants(clients[1]);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    initialize();
    FakeJava::install();
    unsigned char random[12];
    FUZZ_CHECK(RAND_bytes(random, sizeof random) == 1);
    plaintextMarker = QByteArray(reinterpret_cast<const char *>(random), sizeof random).toHex();
    watchSecret(plaintextMarker);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    sameService = in.ConsumeBool();
    clients[0].service = QStringLiteral("callbacks0");
    clients[1].service = sameService ? clients[0].service : QStringLiteral("callbacks1");
    QFile::remove(filePath(clients[0].service));
    QFile::remove(filePath(QStringLiteral("callbacks1")));
    restore(clients[0].service, in);
    if (!sameService)
        restore(clients[1].service, in);
    clients[0].retryOnError = clients[1].retryOnError = false;
    clients[0].registerOnLoss = clients[1].registerOnLoss = false;
    create(0, in);
    create(1, in);
    trace("start");
    checkInvariants(clients[0]);
    checkInvariants(clients[1]);

    for (int i = 0; i < maxOperations && in.remaining_bytes() > 0; ++i)
        operate(in);

    for (Slot &slot : clients) {
        slot.connector.reset();
        slot.d = nullptr;
        slot.received.clear();
    }
    FakeJava::endInput();
    clearSecrets();
    watchSecret(plaintextMarker);
    return 0;
}
