// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// corvane-loopback-distributor: a UnifiedPush distributor on the session bus
// with its push endpoint on 127.0.0.1, for any UnifiedPush D-Bus application
// and any Web Push sender on this machine.

#include "clock.h"
#include "connectorcalls.h"
#include "distributorcore.h"
#include "distributorservice.h"
#include "logging.h"
#include "protocolrules_p.h"
#include "registrationlist.h"
#include "registrationstore.h"
#include "stopsignals.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QStandardPaths>
#include <QtDBus/QDBusConnection>

#include <cstdio>

using namespace Corvane::Loopback;
using namespace Qt::StringLiterals;

namespace {

// Reads the command line and then does one of three things: prints the stored registrations,
// removes those of one application, or serves the bus until a stop signal. The two one-shot
// commands return before signals are watched or the bus is joined. Serving loads the store,
// connects the bus calls with the core, publishes the name, listens and enters the event loop. A
// stop signal starts the core's finish(), and its finished signal ends the loop. Errors leave
// through this function as a message on stderr and exit status 1.
int fail(const QString &error)
{
    std::fprintf(stderr, "corvane-loopback-distributor: %s\n", qUtf8Printable(error));
    return 1;
}

// Each distributor name has a store of its own, so that two can serve one bus.
QString storeDirectory(const QString &suffix)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + u"/corvane-loopback-distributor"_s;
    // The suffix test, for example, gives the directory corvane-loopback-distributor-test beside
    // the default one, which carries no suffix.
    return suffix == DistributorService::defaultSuffix ? base : base + u'-' + suffix;
}

int list(const QString &storePath, const LegacyFile &legacy)
{
    QString error;
    const auto store = RegistrationStore::open(storePath, RegistrationStore::Access::ReadOnly, legacy,
                                               Clock::now(), &error);
    // A failed open leaves store empty, which becomes an empty state here, so the one test below
    // covers both steps.
    const auto state = store ? store->load(&error) : std::nullopt;
    if (!state)
        return fail(error);
    // The list goes to stdout and errors to stderr, so the output can be piped. An empty store
    // prints nothing and still returns 0.
    for (const Registration &registration : state->registrations)
        std::printf("%s\n", qUtf8Printable(registrationListLine(registration, state->port)));
    return 0;
}

int forget(const QString &storePath, const LegacyFile &legacy, const QString &service)
{
    QString error;
    // Asks for exclusive access, unlike list(), because registrations are removed through this
    // store.
    const auto store = RegistrationStore::open(storePath, RegistrationStore::Access::Exclusive, legacy,
                                               Clock::now(), &error);
    const auto state = store ? store->load(&error) : std::nullopt;
    // The advice hangs on the wording of the store's error: it is added only to a text that begins
    // with "another", so rewording that text would lose it.
    if (!state)
        return fail(error + (error.startsWith(u"another"_s) ? u"; stop it first"_s : QString()));
    QStringList tokens;
    for (const Registration &registration : state->registrations) {
        // Names are compared exactly, case included. Without a match the empty list still goes to
        // the store; finding nothing is not an error here.
        if (registration.service == service)
            tokens.append(registration.token);
    }
    if (!store->removeRegistrations(tokens))
        return fail(store->errorString());
    std::printf("forgot %lld registrations of %s\n", qlonglong(tokens.size()),
                qUtf8Printable(escapedForTerminal(service)));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Comes before everything else, QCoreApplication included. The StopSignals object that reports
    // the signals is created further down, when the one-shot commands have already returned.
    StopSignals::block();
    // A warning "x" comes out as "corvane-loopback-distributor: warning: x", an info message
    // without the middle part.
    qSetMessagePattern(u"corvane-loopback-distributor: %{if-warning}warning: %{endif}%{message}"_s);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"corvane-loopback-distributor"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"A UnifiedPush distributor on the D-Bus session bus, named %1%2 unless --name says otherwise, "
        "with its push endpoint on 127.0.0.1. Registrations and kept messages are stored in %3."_s.arg(
            DistributorService::namePrefix, DistributorService::defaultSuffix,
            storeDirectory(DistributorService::defaultSuffix)));
    parser.addHelpOption();
    const QCommandLineOption portOption(u"port"_s,
        u"Listen on this port instead of the one stored (the first start picks a free one)."_s, u"PORT"_s);
    const QCommandLineOption vapidOption(u"require-vapid"_s,
        u"Refuse registrations without an application server key (VAPID_REQUIRED)."_s);
    const QCommandLineOption listOption(u"list"_s, u"Print the registrations, one line each, and exit."_s);
    const QCommandLineOption forgetOption(u"forget"_s,
        u"Remove every registration of the application with this bus name, and exit; the distributor "
        "must not be running."_s, u"NAME"_s);
    const QCommandLineOption nameOption(u"name"_s,
        u"Serve as %1SUFFIX, with a store of its own, so that several distributors can serve one bus "
        "(default %2)."_s.arg(DistributorService::namePrefix, DistributorService::defaultSuffix),
        u"SUFFIX"_s, DistributorService::defaultSuffix);
    const QCommandLineOption syncOption(u"sync-to-disk"_s,
        u"Make every commit wait for the disk, so that not even a power cut loses a message answered 201 "
        "(by default a crash or kill of the distributor loses none), at a cost in throughput."_s);
    parser.addOptions({portOption, vapidOption, listOption, forgetOption, nameOption, syncOption});
    // Ends the process itself on --help and on unknown options, so the code below sees only a
    // command line that parsed.
    parser.process(app);

    // 0 stands for an absent --port, which is why an explicit 0 is refused below.
    quint16 port = 0;
    if (parser.isSet(portOption)) {
        bool ok = false;
        const uint value = parser.value(portOption).toUInt(&ok);
        // Text such as "abc" or "-1" fails the conversion. 70000 converts, but the cast to quint16
        // would turn it into 4464, hence the upper bound.
        if (!ok || value == 0 || value > 65535)
            return fail(u"--port needs a number from 1 to 65535"_s);
        port = quint16(value);
    }
    // Without --name this is the option's default value, so the name check below runs in both
    // cases.
    const QString suffix = parser.value(nameOption);
    const QString busName = DistributorService::namePrefix + suffix;
    // The rule of bus names also keeps the suffix a plain directory name: no
    // slash, no empty element, so no "." or "..".
    if (!Corvane::ProtocolRules::isWellKnownBusName(busName))
        return fail(u"--name needs a suffix that makes %1SUFFIX a well-known bus name"_s.arg(
            DistributorService::namePrefix));
    if (parser.isSet(listOption) && parser.isSet(forgetOption))
        return fail(u"--list and --forget exclude each other"_s);

    const QString directory = storeDirectory(suffix);
    const QString storePath = directory + u"/registrations.sqlite"_s;
    const LegacyFile legacy{directory + u"/registrations.json"_s, QString()};
    if (parser.isSet(listOption))
        return list(storePath, legacy);
    if (parser.isSet(forgetOption))
        return forget(storePath, legacy, parser.value(forgetOption));

    StopSignals stopSignals;
    if (!stopSignals.isValid())
        return fail(u"cannot watch SIGINT and SIGTERM"_s);
    QString error;
    auto store = RegistrationStore::open(storePath, RegistrationStore::Access::Exclusive, legacy, Clock::now(),
                                         &error);
    auto state = store ? store->load(&error) : std::nullopt;
    if (!state)
        return fail(error);
    // Has to happen while store is still held here, since it is moved into the distributor below.
    // Without the option the store's own setting stands.
    if (parser.isSet(syncOption) && !store->setSyncToDisk(true))
        return fail(store->errorString());

    QDBusConnection bus = QDBusConnection::sessionBus();
    // Declared before the distributor, which is given its address: locals are destroyed in reverse
    // order, so calls outlives it.
    ConnectorCalls calls(bus);
    DistributorCore::Options options;
    options.requireVapid = parser.isSet(vapidOption);
    // Ends in --forget, so that a bus name can be put after it. Another suffix has to be named as
    // well, because it selects another store: test gives "corvane-loopback-distributor --name test
    // --forget".
    options.forgetCommand = suffix == DistributorService::defaultSuffix
        ? u"corvane-loopback-distributor --forget"_s
        : u"corvane-loopback-distributor --name %1 --forget"_s.arg(suffix);
    // The store and the state are given away here and must not be used afterwards; the log line
    // below asks the distributor for the path.
    DistributorCore distributor(std::move(store), std::move(*state), options, &calls);
    // Both are connected before publish(), the step from which applications can reach the service.
    QObject::connect(&calls, &ConnectorCalls::acknowledged, &distributor, &DistributorCore::acknowledge);
    QObject::connect(&calls, &ConnectorCalls::callEnded, &distributor, &DistributorCore::messageCallEnded);
    DistributorService service(&distributor, busName);
    // The name first: a second instance must give way before it touches the
    // stored port. Calls wait in the queue until the endpoint listens.
    if (!service.publish(bus, &error) || !distributor.listen(port, &error))
        return fail(error);
    qCInfo(lcDistributor, "serving %s, push endpoint on 127.0.0.1:%u, %d registrations in %s%s",
           qUtf8Printable(busName), distributor.port(), distributor.registrationCount(),
           qUtf8Printable(distributor.storePath()), options.requireVapid ? ", VAPID required" : "");

    QObject::connect(&stopSignals, &StopSignals::received, &distributor, &DistributorCore::finish);
    // The signal does not quit directly: the event loop keeps running while finish() does its
    // work, and only finished ends it.
    QObject::connect(&distributor, &DistributorCore::finished, &app, &QCoreApplication::quit);
    return app.exec();
}
