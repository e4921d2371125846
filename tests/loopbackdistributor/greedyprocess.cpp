// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// One process that opens many bus connections and registers many names
// over each, as a greedy or buggy application might, and never acknowledges
// a message. It prints one line per registration ("endpoint URL" or
// "refused REASON"), then "done", and runs until its standard input closes.
//
//   greedyprocess CONNECTIONS NAMES_PER_CONNECTION

#include "testconnector.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QSocketNotifier>
#include <QtCore/QUuid>

#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

using namespace Corvane::Testing;
using namespace Qt::StringLiterals;

// Opens the connections one after another and makes one Register call for each name, waiting for
// its endpoint before it goes on, so the printed lines come in the order of the calls. The
// connectors are kept in a vector until main returns, which keeps their connections and names
// alive while the event loop waits for the end of standard input.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    bool countsOk = arguments.size() == 3;
    const int connections = countsOk ? arguments.at(1).toInt(&countsOk) : 0;
    const int names = countsOk ? arguments.at(2).toInt(&countsOk) : 0;
    if (!countsOk) {
        std::fprintf(stderr, "usage: greedyprocess CONNECTIONS NAMES_PER_CONNECTION\n");
        return 2;
    }

    std::vector<std::unique_ptr<TestConnector>> connectors;
    for (int c = 0; c < connections; ++c) {
        auto connector = std::make_unique<TestConnector>(u"greedy%1"_s.arg(c), u"org.example.greedy%1.n0"_s.arg(c));
        if (!connector->start()) {
            std::fprintf(stderr, "cannot start connection %d\n", c);
            return 1;
        }
        connector->setAcknowledging(false);
        for (int n = 0; n < names; ++n) {
            const QString name = u"org.example.greedy%1.n%2"_s.arg(c).arg(n);
            // start() already took the n0 name of this connection, so the loop asks the bus for n1
            // and later only.
            if (n > 0 && !connector->connection().registerService(name)) {
                std::fprintf(stderr, "cannot own %s\n", qPrintable(name));
                return 1;
            }
            const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
            const QVariantMap answer = connector->register2({{u"service"_s, name}, {u"token"_s, token}});
            if (answer.value(u"success"_s) != u"REGISTRATION_SUCCEEDED"_s) {
                std::printf("refused %s\n", qPrintable(answer.value(u"reason"_s).toString()));
                continue;
            }
            QString endpoint;
            const QDeadlineTimer deadline(15000);
            // The endpoint comes in a NewEndpoint call apart from Register's answer, so events are
            // processed until the call with this token is recorded or 15 s have passed.
            while (endpoint.isEmpty() && !deadline.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
                for (const TestConnector::Call &call : connector->calls(u"NewEndpoint"_s)) {
                    if (call.args.value(u"token"_s) == token)
                        endpoint = call.args.value(u"endpoint"_s).toString();
                }
            }
            std::printf("%s\n", endpoint.isEmpty() ? "no endpoint" : qPrintable(u"endpoint "_s + endpoint));
        }
        connectors.push_back(std::move(connector));
    }
    std::printf("done\n");
    // Standard output to a pipe is buffered in blocks, so without the flush the lines could stay
    // in this process while it waits below.
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app] {
        char byte;
        // A read of 0 is end of file and a negative one an error; both end the program. Other
        // bytes are dropped, but must be read, or the notifier would fire for them again and
        // again.
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            app.quit();
    });
    return app.exec();
}
