// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// An application for the D-Bus tests: one Connector on the D-Bus road, in a
// process of its own, so that each run chooses its distributor afresh and D-Bus
// activation can start it. It writes one line an event (see EventLog) and takes
// commands on stdin: "register DESCRIPTION", "unregister", "keys",
// "select DISTRIBUTOR" (empty: none), "quit".

#include "buswatch.h"
#include "eventlog.h"

#include <Corvane/connector.h>
#include <Corvane/dbushost.h>
#include <Corvane/distributors.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QMetaEnum>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <unistd.h>

using Corvane::Connector;

namespace {

QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

int main(int argc, char *argv[])
{
    // The same settings location as the test's own, under the same HOME.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);

    QCommandLineParser parser;
    const QCommandLineOption busName(QStringLiteral("bus-name"), QStringLiteral("the application's bus name"),
                                     QStringLiteral("name"));
    const QCommandLineOption service(QStringLiteral("service"), QStringLiteral("the connector's service name"),
                                     QStringLiteral("name"), QStringLiteral("testapp"));
    const QCommandLineOption registration(QStringLiteral("register"),
                                          QStringLiteral("register with this description unless registered"),
                                          QStringLiteral("description"));
    const QCommandLineOption vapid(QStringLiteral("vapid"), QStringLiteral("the VAPID public key"), QStringLiteral("key"));
    const QCommandLineOption output(QStringLiteral("output"), QStringLiteral("append the lines to this file"),
                                    QStringLiteral("file"));
    parser.addOptions({busName, service, registration, vapid, output});
    parser.process(app);

    if (!EventLog::open(parser.value(output)))
        return 1;
    EventLog::write("pid", QByteArray::number(qint64(::getpid())));

    if (parser.isSet(busName))
        Corvane::DBusHost::setApplicationBusName(parser.value(busName));

    BusWatch busWatch;
    // Where the library keeps the user's choice of distributor, for the tests
    // that put a file there.
    EventLog::write("choicefile", (QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
                                   + QStringLiteral("/corvane.distributor")).toUtf8());

    Connector connector(parser.value(service));
    const auto writeState = [](Connector::State state) {
        EventLog::write("state", QMetaEnum::fromType<Connector::State>().valueToKey(state));
    };
    QObject::connect(&connector, &Connector::stateChanged, &app, writeState);
    QObject::connect(&connector, &Connector::endpointChanged, &app,
                     [](const QString &endpoint) { EventLog::write("endpoint", endpoint.toUtf8()); });
    QObject::connect(&connector, &Connector::messageReceived, &app,
                     [](const QByteArray &message) { EventLog::write("message", message.toBase64()); });
    if (parser.isSet(vapid))
        connector.setVapidPublicKey(parser.value(vapid));
    writeState(connector.state());
    Corvane::Distributors *distributors = Corvane::Distributors::instance();
    const auto writeCurrent = [distributors] {
        EventLog::write("current", distributors->current().toUtf8() + " chosen " + distributors->chosen().toUtf8());
    };
    QObject::connect(distributors, &Corvane::Distributors::currentChanged, &app, writeCurrent);
    QObject::connect(distributors, &Corvane::Distributors::availableChanged, &app, [distributors] {
        EventLog::write("available", distributors->available().join(QLatin1Char(',')).toUtf8());
    });
    writeCurrent();
    if (!connector.endpoint().isEmpty())
        EventLog::write("endpoint", connector.endpoint().toUtf8());
    // As docs/desktop-application.md advises: whatever the start found, a registration not in
    // place is asked for, and waits for a distributor when there is none.
    if (parser.isSet(registration) && connector.state() != Connector::Registered)
        connector.registerClient(parser.value(registration));

    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, &app, [&] {
        char buffer[1024];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (got <= 0) {
            commands.setEnabled(false); // no more commands: the test closed stdin or none was given
            return;
        }
        const QList<QByteArray> lines = QByteArray(buffer, got).split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("register "))
                connector.registerClient(QString::fromUtf8(line.mid(9)));
            else if (line == "unregister")
                connector.unregisterClient();
            else if (line == "keys")
                EventLog::write("keys", base64Url(connector.contentEncryptionPublicKey()) + ' '
                                    + base64Url(connector.contentEncryptionAuthSecret()));
            else if (line.startsWith("select "))
                EventLog::write("selected", distributors->select(QString::fromUtf8(line.mid(7))) ? "true" : "false");
            else if (line == "quit")
                QCoreApplication::quit();
        }
    });

    const int result = app.exec();
    EventLog::write("exit", QMetaEnum::fromType<Connector::State>().valueToKey(connector.state()));
    return result;
}
