// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "pushselftest_p.h"

#include <Corvane/distributors.h>

#include <QtCore/QRandomGenerator>
#include <QtCore/QUrl>

namespace Corvane {

namespace {

// Fills 4 words of 32 bits and writes them as hex, so the result is 16 random bytes in 32
// characters. It makes each test message different, so that one left over from an earlier run does
// not compare equal to the expected one.
QByteArray randomNonce()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof(words)).toHex();
}

QString hostOf(const QString &endpoint)
{
    // The rest of an endpoint is a capability: it is not shown.
    return QUrl(endpoint).host();
}

// Three significant digits without trailing zeros: 22500 gives "22.5" and 1000 gives "1". From
// about 1000 s on, the 'g' format switches to an exponent.
QString seconds(int milliseconds)
{
    return QString::number(milliseconds / 1000.0, 'g', 3);
}

// Gives the sentence without its final stop, which sendTestMessage() appends. Delivered and
// Pending have no wording of their own and fall through to the plain error string.
QString resultText(WebPushReply *reply)
{
    switch (reply->result()) {
    case WebPushReply::SubscriptionGone:
        return QStringLiteral("the push service does not know the endpoint (%1)").arg(reply->errorString());
    case WebPushReply::TooLarge:
        return QStringLiteral("the push service found the message too large (%1)").arg(reply->errorString());
    case WebPushReply::RateLimited:
        return QStringLiteral("the push service is rate limiting (%1)").arg(reply->errorString());
    case WebPushReply::Refused:
        return QStringLiteral("the push service refused the message: %1").arg(reply->errorString());
    case WebPushReply::ServerError:
        return QStringLiteral("the push service failed: %1").arg(reply->errorString());
    case WebPushReply::NetworkError:
        return QStringLiteral("the push service could not be reached: %1").arg(reply->errorString());
    case WebPushReply::InvalidRequest:
        return QStringLiteral("the message could not be sent: %1").arg(reply->errorString());
    case WebPushReply::Delivered:
    case WebPushReply::Pending:
        break;
    }
    return reply->errorString();
}

// The one test of the process that owns the record: a second would share
// its service name and file.
PushSelfTestPrivate *recordOwner = nullptr;

} // namespace

PushSelfTestPrivate::PushSelfTestPrivate(PushSelfTest *q)
    : q(q)
{
    // One timer serves the waits of all steps in turn, so it must fire once per waitFor() and not
    // repeat.
    deadline.setSingleShot(true);
}

// The result is stored before the signal goes out, so a handler that asks stepState() or
// stepReason() already gets the new values.
void PushSelfTestPrivate::set(PushSelfTest::Step step, PushSelfTest::StepState state, const QString &reason)
{
    steps[step] = {state, reason};
    Q_EMIT q->stepChanged(step, state, reason);
}

// Starts the one deadline anew. Only one wait exists at a time: a step that calls this gives up
// whatever wait was running before.
void PushSelfTestPrivate::waitFor(int milliseconds, const std::function<void()> &onTimeout)
{
    // Without this the handlers of earlier waits would stay connected, and a later timeout would
    // also fail a step that is long over.
    QObject::disconnect(&deadline, &QTimer::timeout, nullptr, nullptr);
    QObject::connect(&deadline, &QTimer::timeout, q, onTimeout);
    deadline.start(milliseconds);
}

// Ends the run early: the given step fails, the steps between it and the clean-up are skipped, and
// the clean-up still runs, because a test registration may exist by now. The loop relies on the
// steps being numbered in the order they run. Callers must return right after this, since
// cleanUp() can finish the whole test before it returns.
void PushSelfTestPrivate::fail(PushSelfTest::Step step, const QString &reason)
{
    deadline.stop();
    set(step, PushSelfTest::Failed, reason);
    for (int later = step + 1; later < PushSelfTest::CleanupStep; ++later)
        set(PushSelfTest::Step(later), PushSelfTest::Skipped);
    cleanUp();
}

// At most three quarters of the connector's own timeout, so that this wait is the shorter one.
// With a timeout of 30000 and a distributorTimeout() of 20000 the result is 15000; with a timeout
// of 5000 it is 5000.
int PushSelfTestPrivate::distributorWait() const
{
    return qMin(timeout, Connector::distributorTimeout() * 3 / 4);
}

// Prefers the current distributor, then the chosen one, and shows the id when there is no display
// name. Empty when neither is set.
QString PushSelfTestPrivate::distributorName() const
{
    Distributors *distributors = Distributors::instance();
    const QString id = distributors->current().isEmpty() ? distributors->chosen() : distributors->current();
    const QString name = distributors->displayName(id);
    return name.isEmpty() ? id : name;
}

// Besides the first step, this serves to read Connector::Error: with the distributor still running
// the error counts as a refusal, otherwise the distributor is reported as stopped.
bool PushSelfTestPrivate::distributorRunning() const
{
    Distributors *distributors = Distributors::instance();
    return !distributors->current().isEmpty() && distributors->available().contains(distributors->current());
}

// The first step, queued by start(). Each step that passes calls the next one directly, and each
// failure goes through fail(), so every path ends in cleanUp().
void PushSelfTestPrivate::checkDistributor()
{
    set(PushSelfTest::DistributorStep, PushSelfTest::Running);
    if (!connector)
        return fail(PushSelfTest::DistributorStep, QStringLiteral("The application's connector is gone."));
    Distributors *distributors = Distributors::instance();
    const QString chosen = distributors->chosen();
    // A chosen distributor that is not running is waited for, and nothing
    // would answer the test.
    if (!distributors->isForced() && !chosen.isEmpty() && !distributors->available().contains(chosen))
        return fail(PushSelfTest::DistributorStep,
                    QStringLiteral("The chosen distributor %1 is not running: start it, or choose another.").arg(chosen));
    // Comes after the check of the chosen distributor, so that a chosen one that is not running
    // gets the more precise reason.
    if (connector->state() == Connector::NoDistributor || !distributorRunning())
        return fail(PushSelfTest::DistributorStep,
                    QStringLiteral("No distributor is there: install one, or select one in its settings."));
    set(PushSelfTest::DistributorStep, PushSelfTest::Passed,
        QStringLiteral("The distributor %1 is there.").arg(distributorName()));
    checkRegistration();
}

// Runs once from checkDistributor() and again on each state change of the application's connector,
// until that state is something other than Registering. The test never registers the application
// itself, so an unregistered one is a failure and not something to wait for.
void PushSelfTestPrivate::checkRegistration()
{
    // True on the first call only. Calls from stateChanged find the step Running and go straight
    // to the state, so neither the connection nor the deadline is set up twice.
    if (steps[PushSelfTest::RegistrationStep].state != PushSelfTest::Running) {
        set(PushSelfTest::RegistrationStep, PushSelfTest::Running);
        // A registration under way is waited for.
        applicationState = QObject::connect(connector, &Connector::stateChanged, q, [this] { checkRegistration(); });
        // The handler disconnects before it fails the step. A late state change would otherwise
        // find the step no longer Running and begin it again in the middle of the clean-up.
        waitFor(timeout, [this] {
            QObject::disconnect(applicationState);
            fail(PushSelfTest::RegistrationStep,
                 QStringLiteral("The distributor did not answer the application's registration within %1 s.")
                         .arg(seconds(timeout)));
        });
    }
    if (!connector)
        return fail(PushSelfTest::RegistrationStep, QStringLiteral("The application's connector is gone."));
    const Connector::State state = connector->state();
    if (state == Connector::Registering)
        return;
    // The state is final for this step. The connection has to go before the step is marked Passed
    // or Failed, for otherwise the next change of the application's state would restart the step.
    QObject::disconnect(applicationState);
    deadline.stop();
    switch (state) {
    case Connector::Registered:
        if (connector->endpoint().isEmpty())
            return fail(PushSelfTest::RegistrationStep, QStringLiteral("The application is registered but has no endpoint."));
        set(PushSelfTest::RegistrationStep, PushSelfTest::Passed,
            QStringLiteral("The application is registered, with an endpoint at %1.").arg(hostOf(connector->endpoint())));
        return startTestRegistration();
    case Connector::Error:
        return fail(PushSelfTest::RegistrationStep, QStringLiteral("The distributor refused the application's registration."));
    case Connector::NoDistributor:
        return fail(PushSelfTest::RegistrationStep, QStringLiteral("The distributor %1 stopped.").arg(distributorName()));
    case Connector::Unregistered:
    case Connector::Registering:
        break;
    }
    fail(PushSelfTest::RegistrationStep, QStringLiteral("The application has not registered for push messages."));
}

void PushSelfTestPrivate::startTestRegistration()
{
    set(PushSelfTest::TestRegistrationStep, PushSelfTest::Running);
    if (recordOwner)
        return fail(PushSelfTest::TestRegistrationStep, QStringLiteral("Another self-test of this application is running."));
    const QString stateDirectory = TestRegistrationRecord::findStateDirectory();
    if (stateDirectory.isEmpty())
        return fail(PushSelfTest::TestRegistrationStep,
                    QStringLiteral("The test registration could not be kept track of, so it is not made: "
                                   "the folder of the application's state files was not found."));
    // Claimed only after the checks that can refuse the test, and given back in cleanUpDone() or
    // the destructor. While it is set, any other test in this process fails at this step.
    recordOwner = this;
    record.emplace(stateDirectory);
    // A record on file means that an earlier test did not see its registration end. That one is
    // ended first, and leftoverStateChanged() then goes on to registerAnew().
    if (const std::optional<TestRegistration> leftover = record->load())
        return endLeftover(*leftover);
    registerAnew();
}

// Writes the record, then lets a new Connector read it. With the file written first, a run that
// breaks off later still leaves the token for the next test to end. Returns null when the record
// was not saved or the connector did not take it up; otherwise the connector is a child of q.
Connector *PushSelfTestPrivate::makeTestConnector(const TestRegistration &registration)
{
    if (!record->save(registration))
        return nullptr;
    // Made from the file just written, it registers under that token at once.
    auto *made = new Connector(TestRegistrationRecord::serviceName(), q);
    // The key serves as proof that the connector loaded the file just written. One that shows
    // another key did not start from this record and is discarded.
    if (made->vapidPublicKey() != registration.vapidPublicKey) {
        delete made;
        return nullptr;
    }
    return made;
}

// Ends the registration of an earlier test by taking it up again under its recorded token, waiting
// for Registered, and then unregistering it.
void PushSelfTestPrivate::endLeftover(const TestRegistration &leftover)
{
    testConnector = makeTestConnector(leftover);
    if (!testConnector)
        return fail(PushSelfTest::TestRegistrationStep,
                    QStringLiteral("The registration an earlier test left could not be ended: its state was not written."));
    unregisterSent = false;
    QObject::connect(testConnector, &Connector::stateChanged, q, [this] { leftoverStateChanged(); });
    waitFor(distributorWait(), [this] {
        fail(PushSelfTest::TestRegistrationStep,
             QStringLiteral("The distributor did not end the registration an earlier test left within %1 s.")
                     .arg(seconds(distributorWait())));
    });
    // The connector may have changed state in its constructor, before the connection above
    // existed, so its present state is looked at once by hand.
    leftoverStateChanged();
}

void PushSelfTestPrivate::leftoverStateChanged()
{
    // Changes that arrive after this step has failed or been passed are ignored; from then on the
    // clean-up handles the connector.
    if (!testConnector || steps[PushSelfTest::TestRegistrationStep].state != PushSelfTest::Running)
        return;
    switch (testConnector->state()) {
    case Connector::Registering:
        return;
    case Connector::Registered:
        // Registered again under its token, as the distributor may hold it:
        // now it can be ended.
        if (!unregisterSent) {
            unregisterSent = true;
            testConnector->unregisterClient();
        }
        return;
    case Connector::Unregistered:
        // Before its end was asked for, this is the late answer to the end
        // the earlier test asked for: the registration under way again is
        // answered next, and ended then.
        if (!unregisterSent)
            return;
        break;
    case Connector::Error:
        if (!distributorRunning())
            return fail(PushSelfTest::TestRegistrationStep,
                        QStringLiteral("The distributor %1 stopped.").arg(distributorName()));
        // Refused: the distributor holds nothing under the token.
        break;
    case Connector::NoDistributor:
        return fail(PushSelfTest::TestRegistrationStep,
                    QStringLiteral("The distributor %1 stopped.").arg(distributorName()));
    }
    // Reached when the old registration has ended or was refused. Dropping with true also removes
    // its record, which makes room for the one that registerAnew() writes.
    deadline.stop();
    dropTestConnector(true);
    registerAnew();
}

void PushSelfTestPrivate::registerAnew()
{
    // One fresh key pair per test, used on both sides: the sender gets the pair and the
    // registration gets its public key. They must match, since a push service may reject a message
    // not signed with the key that the subscription was made for.
    const VapidKeyPair keys = VapidKeyPair::generate();
    sender = std::make_unique<WebPushSender>(keys, QStringLiteral("mailto:self-test@example.org"));
    // The endpoint comes from the distributor on this device, as the
    // application's own does; a loopback or LAN push service is plain HTTP.
    sender->setPlainHttpAllowed(true);
    // The delivery step starts no deadline of its own, so the wait for the push service's answer
    // is left to the sender, with the same limit.
    sender->setTimeout(timeout);
    testConnector = makeTestConnector(TestRegistration::make(keys.publicKey()));
    if (!testConnector)
        return fail(PushSelfTest::TestRegistrationStep,
                    QStringLiteral("The test registration could not be kept track of, so it is not made: "
                                   "its state was not written."));
    // May still be true from ending a leftover. Left that way, cleanUp() would take the new
    // registration for one whose removal had already been waited for in vain, and would not ask
    // for its end.
    unregisterSent = false;
    QObject::connect(testConnector, &Connector::stateChanged, q, [this] { testStateChanged(); });
    QObject::connect(testConnector, &Connector::messageReceived, q,
                     [this](const QByteArray &message) { testMessageReceived(message); });
    waitFor(distributorWait(), [this] {
        fail(PushSelfTest::TestRegistrationStep,
             QStringLiteral("The distributor gave the test registration no endpoint within %1 s.")
                     .arg(seconds(distributorWait())));
    });
    testStateChanged();
}

// Waits for an endpoint. Unregistered, Registering and a Registered state without an endpoint
// change nothing and leave the decision to a later state change or to the deadline.
void PushSelfTestPrivate::testStateChanged()
{
    if (!testConnector || steps[PushSelfTest::TestRegistrationStep].state != PushSelfTest::Running)
        return;
    switch (testConnector->state()) {
    case Connector::Registered:
        if (testConnector->endpoint().isEmpty())
            return;
        deadline.stop();
        set(PushSelfTest::TestRegistrationStep, PushSelfTest::Passed,
            QStringLiteral("A test registration got an endpoint at %1.").arg(hostOf(testConnector->endpoint())));
        return sendTestMessage();
    case Connector::Error:
        if (!distributorRunning())
            return fail(PushSelfTest::TestRegistrationStep,
                        QStringLiteral("The distributor %1 stopped.").arg(distributorName()));
        return fail(PushSelfTest::TestRegistrationStep, QStringLiteral("The distributor refused the test registration."));
    case Connector::NoDistributor:
        return fail(PushSelfTest::TestRegistrationStep, QStringLiteral("The distributor %1 stopped.").arg(distributorName()));
    case Connector::Unregistered:
    case Connector::Registering:
        break;
    }
}

void PushSelfTestPrivate::sendTestMessage()
{
    set(PushSelfTest::DeliveryStep, PushSelfTest::Running);
    const WebPushSubscription subscription = WebPushSubscription::fromJson(testConnector->subscriptionJson());
    if (!subscription.isValid())
        return fail(PushSelfTest::DeliveryStep,
                    QStringLiteral("The test registration's subscription is not usable: %1.").arg(subscription.errorString()));
    // Set before the message is sent, because the message can come back before the push service's
    // answer does. The text is 23 bytes and the nonce 32, so 55 bytes are compared.
    expectedMessage = "Corvane push self-test " + randomNonce();
    WebPushMessage message(expectedMessage);
    // In seconds: the push service need not keep a test message that nobody fetched for longer
    // than a minute.
    message.setTtl(60);
    message.setUrgency(WebPushMessage::Urgency::High);
    // Started before the request, so the time reported at the end covers sending as well as the
    // way back.
    roundTrip.start();
    reply = sender->send(subscription, message);
    QObject::connect(reply, &WebPushReply::finished, q, [this] {
        WebPushReply *done = reply;
        // Deleted later and not at once, as this code runs inside a signal of the reply itself.
        done->deleteLater();
        if (steps[PushSelfTest::DeliveryStep].state != PushSelfTest::Running)
            return;
        if (done->result() != WebPushReply::Delivered)
            return fail(PushSelfTest::DeliveryStep, resultText(done) + QLatin1Char('.'));
        messageAccepted = true;
        set(PushSelfTest::DeliveryStep, PushSelfTest::Passed,
            QStringLiteral("The push service accepted the test message (%1).").arg(done->httpStatus()));
        set(PushSelfTest::RoundTripStep, PushSelfTest::Running);
        // The message overtook the answer, so there is nothing left to wait for and no deadline is
        // started.
        if (messageCameBack || wrongMessageCameBack)
            return roundTripDone();
        waitFor(timeout, [this] {
            fail(PushSelfTest::RoundTripStep,
                 QStringLiteral("The test message did not come back within %1 s.").arg(seconds(timeout)));
        });
    });
}

// Acceptance by the push service and arrival of the message can come in either order, and
// whichever is second calls roundTripDone(). A message that arrives first only sets a flag, which
// the handler in sendTestMessage() looks at.
void PushSelfTestPrivate::testMessageReceived(const QByteArray &message)
{
    // A local push service may hand the message over before it answers: what
    // came is kept until the answer is in.
    if (steps[PushSelfTest::DeliveryStep].state != PushSelfTest::Running
        && steps[PushSelfTest::RoundTripStep].state != PushSelfTest::Running)
        return;
    if (message == expectedMessage)
        messageCameBack = true;
    else
        wrongMessageCameBack = true;
    if (messageAccepted)
        roundTripDone();
}

void PushSelfTestPrivate::roundTripDone()
{
    // The right message wins if both kinds arrived before the answer. Once the message was
    // accepted, the first one to arrive decides.
    if (!messageCameBack)
        return fail(PushSelfTest::RoundTripStep,
                    QStringLiteral("A message came back but it is not the test message (it did not decrypt)."));
    deadline.stop();
    set(PushSelfTest::RoundTripStep, PushSelfTest::Passed,
        QStringLiteral("The test message came back and decrypted, %1 ms after it was sent.").arg(roundTrip.elapsed()));
    cleanUp();
}

// Reached after success and after failure alike. It works out from the connector's state whether
// the distributor may still hold the test registration; only a Registered one not yet asked to end
// needs another exchange, and the other states go to cleanUpDone() at once.
void PushSelfTestPrivate::cleanUp()
{
    set(PushSelfTest::CleanupStep, PushSelfTest::Running);
    if (reply)
        reply->abort();
    // With no connector, all depends on the record. If none was opened, or it holds nothing, there
    // is nothing to remove; if it still holds a registration, the clean-up fails and the record
    // stays for the next test.
    if (!testConnector)
        return cleanUpDone(!record || !record->load());
    switch (testConnector->state()) {
    case Connector::Registered:
        if (unregisterSent)
            return cleanUpDone(false); // its wait ran out already
        break;
    case Connector::Error:
        // A refusal: the distributor holds nothing. One that stopped may.
        return cleanUpDone(distributorRunning());
    case Connector::Unregistered:
        // The distributor ended it.
        return cleanUpDone(true);
    case Connector::Registering:
    case Connector::NoDistributor:
        // Unanswered: the distributor may hold it, or take it once it runs again.
        return cleanUpDone(false);
    }
    // The handler of the step gives way to one that knows only the two outcomes of an end; other
    // states leave it to the deadline. Messages may still arrive, but testMessageReceived()
    // ignores them now.
    QObject::disconnect(testConnector, &Connector::stateChanged, q, nullptr);
    QObject::connect(testConnector, &Connector::stateChanged, q, [this](Connector::State now) {
        if (now == Connector::Unregistered)
            cleanUpDone(true);
        else if (now == Connector::NoDistributor)
            cleanUpDone(false);
    });
    // No more than 5 s, as the user already has the main results: a distributorWait() of 15000 is
    // cut to 5000, one of 3000 stays.
    waitFor(qMin(distributorWait(), 5000), [this] { cleanUpDone(false); });
    // Flag, handler and deadline are all in place before the call, because the state may change
    // while unregisterClient() is still running.
    unregisterSent = true;
    testConnector->unregisterClient();
}

// The single end of every run that is not cut short by the destructor. ended says whether the
// distributor is known to hold nothing any more.
void PushSelfTestPrivate::cleanUpDone(bool ended)
{
    deadline.stop();
    // Has to come before record.reset(), since it removes the file through the record.
    dropTestConnector(ended);
    record.reset();
    // A test that was refused because another one is running also gets here and must not give up
    // the other's claim.
    if (recordOwner == this)
        recordOwner = nullptr;
    sender.reset();
    if (ended)
        set(PushSelfTest::CleanupStep, PushSelfTest::Passed, QStringLiteral("The test registration was removed."));
    else
        set(PushSelfTest::CleanupStep, PushSelfTest::Failed,
            QStringLiteral("The distributor did not confirm the removal of the test registration; "
                           "the next self-test removes it."));
    // Cleared before the signals, so that a handler of finished() can call start() again.
    running = false;
    Q_EMIT q->runningChanged();
    Q_EMIT q->finished(q->passed());
}

// With ended false the record stays on file, and the next test finds it as a leftover.
// testConnector is cleared first, so that a handler called meanwhile sees no connector.
void PushSelfTestPrivate::dropTestConnector(bool ended)
{
    Connector *connector = testConnector;
    testConnector = nullptr;
    if (connector)
        connector->disconnect(q);
    // Removed and deleted in one go, with no event loop between, so no
    // answer of the distributor writes the state again.
    if (ended && record)
        record->remove();
    delete connector;
}

PushSelfTest::PushSelfTest(Connector *connector, QObject *parent)
    : QObject(parent)
    , d(new PushSelfTestPrivate(this))
{
    d->connector = connector;
}

PushSelfTest::~PushSelfTest()
{
    // Not awaited: the record stays, and the next test ends the registration
    // whether or not the distributor did.
    if (d->testConnector && d->testConnector->state() == Connector::Registered && !d->unregisterSent)
        d->testConnector->unregisterClient();
    // Deletes the connector but keeps the record. No step is reported and finished() is not
    // emitted for a test destroyed while it runs.
    d->dropTestConnector(false);
    if (recordOwner == d)
        recordOwner = nullptr;
    delete d;
}

bool PushSelfTest::isRunning() const
{
    return d->running;
}

int PushSelfTest::timeout() const
{
    return d->timeout;
}

// Zero and negative values become 1. A wait already under way keeps its length; the new value
// counts from the next waitFor() on.
void PushSelfTest::setTimeout(int milliseconds)
{
    milliseconds = qMax(1, milliseconds);
    if (milliseconds == d->timeout)
        return;
    d->timeout = milliseconds;
    Q_EMIT timeoutChanged();
}

PushSelfTest::StepState PushSelfTest::stepState(Step step) const
{
    return d->steps.at(step).state;
}

QString PushSelfTest::stepReason(Step step) const
{
    return d->steps.at(step).reason;
}

QString PushSelfTest::stepTitle(Step step)
{
    switch (step) {
    case DistributorStep:
        return QStringLiteral("Distributor");
    case RegistrationStep:
        return QStringLiteral("Application registered");
    case TestRegistrationStep:
        return QStringLiteral("Test registration");
    case DeliveryStep:
        return QStringLiteral("Push service accepts");
    case RoundTripStep:
        return QStringLiteral("Message comes back");
    case CleanupStep:
        return QStringLiteral("Clean-up");
    }
    return {};
}

// The clean-up counts too: a test whose message came back, but whose registration was not
// confirmed as removed, has not passed. Nor has one with a skipped step.
bool PushSelfTest::passed() const
{
    return std::all_of(d->steps.cbegin(), d->steps.cend(),
                       [](const PushSelfTestPrivate::StepResult &step) { return step.state == Passed; });
}

// Does nothing while a test runs, and running stays true until cleanUpDone(). The flags of the
// last run must be cleared, or a message it received would end the new round trip at once.
void PushSelfTest::start()
{
    if (d->running)
        return;
    d->running = true;
    d->steps = {};
    d->messageAccepted = false;
    d->messageCameBack = false;
    d->wrongMessageCameBack = false;
    d->expectedMessage.clear();
    Q_EMIT runningChanged();
    // The steps are reported from the event loop, after start() returned.
    QMetaObject::invokeMethod(this, [this] { d->checkDistributor(); }, Qt::QueuedConnection);
}

} // namespace Corvane
