// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// corvane_webpush_bench: the sending side's rates, in one run (see README.md).
//
// 1. Messages encrypted and signed per second by WebPushSender's preparation
//    of a request (everything send() does before the network), with a fresh
//    VAPID JWT per message and with the JWT reused per audience, against the
//    npm web-push package's generateRequestDetails() on the same inputs, in
//    rounds that take turns, and against the floor of one P-256 key
//    generation plus one ECDH derive per message.
// 2. Messages per second sent with VAPID to the loopback push server in a
//    process of its own, 64 in flight, with the CPU each process and its
//    busiest thread used.

#include "pushflight.h"
#include "sendcost.h"
#include "sendrates.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Rates of Corvane's Web Push sender."));
    parser.addHelpOption();
    const QCommandLineOption roundsOption(QStringLiteral("rounds"),
        QStringLiteral("Rounds of the rate measurements; the median is reported."), QStringLiteral("n"),
        QStringLiteral("5"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
        QStringLiteral("Seconds each measurement of a round runs."), QStringLiteral("s"), QStringLiteral("1"));
    const QCommandLineOption payloadOption(QStringLiteral("payload-size"),
        QStringLiteral("Bytes of each message's payload."), QStringLiteral("bytes"), QStringLiteral("100"));
    const QCommandLineOption messagesOption(QStringLiteral("messages"),
        QStringLiteral("Messages sent to the loopback push server."), QStringLiteral("n"), QStringLiteral("20000"));
    const QCommandLineOption inFlightOption(QStringLiteral("in-flight"),
        QStringLiteral("Messages in flight at once to the loopback push server."), QStringLiteral("n"),
        QStringLiteral("64"));
    const QCommandLineOption noFlightOption(QStringLiteral("no-flight"),
        QStringLiteral("Skip sending to the loopback push server."));
    const QCommandLineOption costOption(QStringLiteral("send-cost"),
        QStringLiteral("Only the sending cost: CPU per message over HTTP/1.1 and HTTP/2 against the preparation's, "
                       "and the rate over TLS against npm web-push's sendNotification."));
    const QCommandLineOption npmMessagesOption(QStringLiteral("npm-messages"),
        QStringLiteral("Messages npm web-push sends per round of --send-cost."), QStringLiteral("n"),
        QStringLiteral("1000"));
    // The child process of the flight measurement.
    const QCommandLineOption serveOption(QStringLiteral("serve-push"),
        QStringLiteral("Internal: be the loopback push server for this VAPID public key."), QStringLiteral("key"));
    parser.addOptions({roundsOption, secondsOption, payloadOption, messagesOption, inFlightOption, noFlightOption,
                       costOption, npmMessagesOption, serveOption});
    parser.process(app);

    if (parser.isSet(serveOption))
        return CorvaneBench::servePush(parser.value(serveOption));

    bool ok = true;
    const auto number = [&](const QCommandLineOption &option, int minimum, int maximum) {
        bool valid = false;
        const int value = parser.value(option).toInt(&valid);
        if (!valid || value < minimum || value > maximum)
            ok = false;
        return value;
    };
    CorvaneBench::RateOptions rates;
    rates.rounds = number(roundsOption, 1, 100);
    bool secondsValid = false;
    rates.seconds = parser.value(secondsOption).toDouble(&secondsValid);
    ok = ok && secondsValid;
    rates.payloadSize = number(payloadOption, 0, 3993);
    CorvaneBench::FlightOptions flight;
    flight.messages = number(messagesOption, 1, 10000000);
    flight.inFlight = number(inFlightOption, 1, 100000);
    if (!ok || rates.seconds <= 0) {
        std::fputs("corvane_webpush_bench: bad option value; see --help\n", stderr);
        return 2;
    }

    if (parser.isSet(costOption)) {
        CorvaneBench::CostOptions cost;
        cost.rounds = rates.rounds;
        cost.messages = parser.isSet(messagesOption) ? flight.messages : 10000;
        cost.npmMessages = number(npmMessagesOption, 1, 1000000);
        cost.inFlight = flight.inFlight;
        cost.threads = qBound(1, QThread::idealThreadCount(), 4);
        if (!ok) {
            std::fputs("corvane_webpush_bench: bad option value; see --help\n", stderr);
            return 2;
        }
        return CorvaneBench::measureSendCost(cost) ? 0 : 1;
    }
    if (!CorvaneBench::measureRates(rates))
        return 1;
    if (!parser.isSet(noFlightOption) && !CorvaneBench::measureFlight(flight))
        return 1;
    return 0;
}
