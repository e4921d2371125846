// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "demo.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringDecoder>
#include <QtCore/QUrl>

#include <chrono>
#include <cstdio>

using Corvane::Connector;

namespace CorvaneDemo {

namespace {

// Takes one connector from a stored or new registration to the end of the mode asked for. start()
// looks at the connector's state once and leaves the rest to signals: stateChanged() leads to
// registered(), which goes on to unregistering, listening, the self-test or a message to itself.
// m_phase records what is being waited for; handlers use it to drop events that come at another
// time, and awaited() words it for the error line. finish() and fail() both stop the deadline and
// end the event loop, and whichever comes first decides the exit code.
constexpr auto deadline = std::chrono::seconds(15);
// Each waiting step of --self-test, so that all of them fit in the deadline.
constexpr auto selfTestStepTimeout = std::chrono::seconds(3);

// NotRun and Running have no outcome to name and give an empty string; runSelfTest() drops Running
// before it asks.
const char *stateName(Corvane::PushSelfTest::StepState state)
{
    switch (state) {
    case Corvane::PushSelfTest::Passed:
        return "passed";
    case Corvane::PushSelfTest::Failed:
        return "FAILED";
    case Corvane::PushSelfTest::Skipped:
        return "skipped";
    case Corvane::PushSelfTest::NotRun:
    case Corvane::PushSelfTest::Running:
        break;
    }
    return "";
}

void printLine(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    // Into a pipe or file stdout is block-buffered; without the flush a reader would not see the
    // subscription or a message while the program still runs.
    std::fflush(stdout);
}

// The text of a message that is valid UTF-8. The library delivers a message it
// could not decrypt as received, and an aes128gcm body (random salt, sender
// key, ciphertext) is as good as never valid UTF-8; a decrypted binary
// payload shows by its size too.
bool decodeText(const QByteArray &message, QString *text)
{
    // Stateless makes a sequence cut off at the end an error too, instead of keeping it for a next
    // call: a body that ends in a lone 0xC3 is not text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *text = decoder.decode(message);
    return !decoder.hasError();
}

} // namespace

Demo::Demo(const Options &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
    // The push service's answer is waited for no longer than the demo itself.
    m_sender.setTimeout(int(std::chrono::milliseconds(deadline).count()));
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(deadline);
    // awaited() is called when the timer fires, so the line names the phase reached by then, as in
    // "Timed out after 15 s waiting for the message to arrive".
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("Timed out after %1 s waiting for %2")
                 .arg(std::chrono::seconds(deadline).count())
                 .arg(awaited()));
    });
}

Demo::~Demo() = default;

QString Demo::awaited() const
{
    switch (m_phase) {
    case Phase::Registration:
        return QStringLiteral("the registration");
    case Phase::Unregistration:
        return QStringLiteral("the unregistration");
    case Phase::Delivery:
        // The message can arrive before the answer. Until m_accepted is set the answer is what is
        // named, even if the message is already here.
        return m_accepted ? QStringLiteral("the message to arrive")
                          : QStringLiteral("the push service to accept the message");
    case Phase::Listening:
        return QStringLiteral("push messages");
    case Phase::SelfTest:
        return QStringLiteral("the push self-test");
    case Phase::Done:
        break;
    }
    return QString();
}

void Demo::start()
{
    m_deadline.start();
    m_connector = std::make_unique<Connector>(m_options.service);
    Connector *connector = m_connector.get();
    connect(connector, &Connector::stateChanged, this, &Demo::stateChanged);
    connect(connector, &Connector::messageReceived, this, &Demo::messageReceived);

    // A state the connector took while it was constructed was signalled before the connections
    // above existed, so it has to be read here.
    const Connector::State state = connector->state();
    if (state == Connector::NoDistributor) {
        return fail(m_options.dbus
                            ? QStringLiteral("No UnifiedPush distributor on the D-Bus session bus")
                            : QStringLiteral("No distributor: the loopback push service did not start"));
    }
    // A stored registration makes the connector register again by itself.
    const bool restored = state == Connector::Registering || state == Connector::Registered;

    if (m_options.mode == Options::Unregister) {
        if (!restored) {
            connector->removeState();
            printLine(QStringLiteral("Service \"%1\" was not registered.").arg(m_options.service));
            return finish();
        }
        // Already registered, there may be no signal to wait for. While still Registering,
        // stateChanged() makes this call later.
        if (state == Connector::Registered)
            registered();
        return;
    }

    if (!m_options.vapidPublicKey.isEmpty()) {
        // A restored registration under another key is unregistered and made
        // again under the new one: the first Registered is not the last.
        if (restored && connector->vapidPublicKey() != m_options.vapidPublicKey)
            m_registrationsToSkip = 1;
        // The key is set before registerClient() below, so that a first registration is already
        // made under it.
        connector->setVapidPublicKey(m_options.vapidPublicKey);
        connector->setVapidPublicKeyRequired(true);
    }
    if (!restored)
        connector->registerClient(QStringLiteral("Corvane demo"));
    else if (state == Connector::Registered && m_registrationsToSkip == 0)
        registered();
}

void Demo::interrupt()
{
    // This tests the mode, not the phase: --listen ends with 0 even when interrupted before the
    // registration is complete.
    if (m_options.mode == Options::Listen)
        finish();
    else
        fail(QStringLiteral("Interrupted while waiting for %1").arg(awaited()));
}

void Demo::stateChanged(Connector::State state)
{
    switch (state) {
    case Connector::Registered:
        // Registered again in a later phase must not start the work twice, such as sending a
        // second message.
        if (m_phase != Phase::Registration)
            break;
        // After a change of key the count is 1: the first Registered lowers it to 0 and returns,
        // the second reaches registered().
        if (m_registrationsToSkip > 0) {
            --m_registrationsToSkip;
            return;
        }
        registered();
        break;
    case Connector::Error:
        fail(QStringLiteral("The push service refused the registration"));
        break;
    case Connector::Unregistered:
        // In the Registration phase this is only the middle of a change of key, where the old
        // registration ends before the new one is made, so it is ignored.
        if (m_phase == Phase::Unregistration) {
            m_connector->removeState();
            printLine(QStringLiteral("Unregistered service \"%1\".").arg(m_options.service));
            finish();
        }
        break;
    case Connector::Registering:
    case Connector::NoDistributor:
        break;
    }
}

void Demo::registered()
{
    if (m_options.mode == Options::Unregister) {
        // The phase is set before the call, because stateChanged() acts on Unregistered only in
        // this phase and the signal could come from within the call.
        m_phase = Phase::Unregistration;
        m_connector->unregisterClient();
        return;
    }

    printLine(QString::fromUtf8(m_connector->subscriptionJson()));

    if (m_options.mode == Options::SelfTest)
        return runSelfTest();
    if (m_options.mode == Options::Listen) {
        m_phase = Phase::Listening;
        m_deadline.stop();
        // The hint goes to stderr, which keeps stdout to the subscription and the messages for a
        // program that reads it.
        std::fputs("Listening for push messages; Ctrl-C ends.\n", stderr);
        return;
    }
    sendMessage();
}

void Demo::sendMessage()
{
    const QUrl endpoint(m_connector->endpoint());
    // Only a loopback push service is ours to post to; a real distributor's
    // endpoint is for an application server (use --listen then).
    if (endpoint.scheme() != QLatin1String("http") || endpoint.host() != QLatin1String("127.0.0.1"))
        return fail(QStringLiteral("The endpoint %1 is not on a loopback push service; use --listen")
                        .arg(endpoint.toDisplayString()));

    // The subscription takes the way through its JSON form, the same text that was printed, so the
    // demo sends with just what an application server would be given.
    const Corvane::WebPushSubscription subscription =
            Corvane::WebPushSubscription::fromJson(m_connector->subscriptionJson());
    if (!subscription.isValid())
        return fail(QStringLiteral("The subscription is not usable: %1").arg(subscription.errorString()));
    Corvane::WebPushMessage message(m_options.message.toUtf8());
    message.setTtl(60);
    // Set before send(), since messageReceived() drops whatever comes outside this phase and the
    // message can arrive ahead of the reply.
    m_phase = Phase::Delivery;
    Corvane::WebPushReply *reply = m_sender.send(subscription, message);
    connect(reply, &Corvane::WebPushReply::finished, this, [this, reply] {
        // The reply is still emitting its signal here, so it is deleted from the event loop and
        // stays readable for the rest of this function.
        reply->deleteLater();
        switch (reply->result()) {
        case Corvane::WebPushReply::Delivered:
            m_accepted = true;
            return finishWhenSent();
        case Corvane::WebPushReply::NetworkError:
        case Corvane::WebPushReply::InvalidRequest:
            return fail(QStringLiteral("Could not post the message: %1").arg(reply->errorString()));
        default:
            // The status and the push service's reason, as the sender words them.
            return fail(QStringLiteral("The push service answered %1").arg(reply->errorString()));
        }
    });
}

// The chain step by step, one line per step as it ends; passes with 0.
void Demo::runSelfTest()
{
    using Corvane::PushSelfTest;
    m_phase = Phase::SelfTest;
    // The self-test works on the connector through a plain pointer. m_selfTest is declared after
    // m_connector in the class and so is destroyed before it.
    m_selfTest = std::make_unique<PushSelfTest>(m_connector.get());
    m_selfTest->setTimeout(int(std::chrono::milliseconds(selfTestStepTimeout).count()));
    connect(m_selfTest.get(), &PushSelfTest::stepChanged, this,
            [](PushSelfTest::Step step, PushSelfTest::StepState state, const QString &reason) {
                if (state == PushSelfTest::Running)
                    return;
                QString line = QStringLiteral("%1: %2").arg(PushSelfTest::stepTitle(step), QLatin1String(stateName(state)));
                if (!reason.isEmpty())
                    line += QStringLiteral(" (%1)").arg(reason);
                printLine(line);
            });
    connect(m_selfTest.get(), &PushSelfTest::finished, this, [this](bool passed) {
        if (passed)
            return finish();
        // The steps are searched in order, so the error line names the first one that failed; the
        // line after the loop covers a run that ended without a step marked Failed.
        for (int step = 0; step < PushSelfTest::stepCount(); ++step) {
            if (m_selfTest->stepState(PushSelfTest::Step(step)) == PushSelfTest::Failed)
                return fail(QStringLiteral("The push self-test failed at \"%1\"")
                                .arg(PushSelfTest::stepTitle(PushSelfTest::Step(step))));
        }
        fail(QStringLiteral("The push self-test failed"));
    });
    m_selfTest->start();
}

void Demo::messageReceived(const QByteArray &message)
{
    QString text;
    const bool isText = decodeText(message, &text);
    if (m_phase == Phase::Listening) {
        printLine(isText ? QStringLiteral("Message: %1").arg(text)
                         : QStringLiteral("Message of %1 bytes, not decrypted or not text")
                               .arg(message.size()));
        return;
    }
    // Messages during the registration or the self-test are not the demo's own, and a second copy
    // after the first is ignored.
    if (m_phase != Phase::Delivery || m_received)
        return;
    // Text is compared whole with what was sent. A body that could not be decrypted fails here at
    // once, instead of leaving the demo to run into its deadline.
    if (!isText || text != m_options.message)
        return fail(QStringLiteral("Received a message of %1 bytes that is not the one sent")
                        .arg(message.size()));
    printLine(QStringLiteral("Received: %1").arg(text));
    m_received = true;
    finishWhenSent();
}

// The message may arrive before the push service's answer does: the service
// hands it over first and answers after.
void Demo::finishWhenSent()
{
    // Called from both the reply and the arrival, in either order; the first call finds one flag
    // still false and does nothing.
    if (m_accepted && m_received)
        finish();
}

void Demo::finish()
{
    // Late events change nothing: if the deadline has already failed the demo, a message
    // completing afterwards cannot turn the exit code 1 into 0.
    if (m_phase == Phase::Done)
        return;
    m_phase = Phase::Done;
    m_deadline.stop();
    QCoreApplication::exit(0);
}

void Demo::fail(const QString &reason)
{
    if (m_phase == Phase::Done)
        return;
    m_phase = Phase::Done;
    m_deadline.stop();
    std::fprintf(stderr, "corvane-demo: %s\n", qPrintable(reason));
    QCoreApplication::exit(1);
}

} // namespace CorvaneDemo
