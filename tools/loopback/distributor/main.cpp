// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// corvane-loopback-distributor: a UnifiedPush distributor on the session bus
// with its push endpoint on 127.0.0.1, for any UnifiedPush D-Bus application
// and any Web Push sender on this machine.

#include "distributorservice.h"
#include "logging.h"
#include "loopbackdistributor.h"
#include "registrationstore.h"
#include "stopsignals.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusConnection>

#include <cstdio>

using namespace Corvane::Loopback;
using namespace Qt::StringLiterals;

namespace {

int fail(const QString &error)
{
    std::fprintf(stderr, "corvane-loopback-distributor: %s\n", qUtf8Printable(error));
    return 1;
}

// One line per registration; the connector's token stays out of it.
void list(const StoredState &state)
{
    for (const Registration &registration : state.registrations) {
        std::printf("%s http://127.0.0.1:%u/message?token=%s Distributor%d%s kept=%lld%s%s\n",
                    qUtf8Printable(registration.service), state.port, qUtf8Printable(registration.secret),
                    registration.protocolVersion, registration.vapidKey.isEmpty() ? "" : " vapid",
                    qlonglong(registration.kept.size()), registration.description.isEmpty() ? "" : " ",
                    qUtf8Printable(registration.description));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    StopSignals::block();
    qSetMessagePattern(u"corvane-loopback-distributor: %{if-warning}warning: %{endif}%{message}"_s);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"corvane-loopback-distributor"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"A UnifiedPush distributor on the D-Bus session bus, named %1, with its push endpoint on "
        "127.0.0.1. Registrations are kept in %2."_s.arg(DistributorService::busName, RegistrationStore::defaultPath()));
    parser.addHelpOption();
    const QCommandLineOption portOption(u"port"_s,
        u"Listen on this port instead of the one stored (the first start picks a free one)."_s, u"PORT"_s);
    const QCommandLineOption vapidOption(u"require-vapid"_s,
        u"Refuse registrations without an application server key (VAPID_REQUIRED)."_s);
    const QCommandLineOption listOption(u"list"_s, u"Print the registrations, one line each, and exit."_s);
    parser.addOptions({portOption, vapidOption, listOption});
    parser.process(app);

    quint16 port = 0;
    if (parser.isSet(portOption)) {
        bool ok = false;
        const uint value = parser.value(portOption).toUInt(&ok);
        if (!ok || value == 0 || value > 65535)
            return fail(u"--port needs a number from 1 to 65535"_s);
        port = quint16(value);
    }

    RegistrationStore store(RegistrationStore::defaultPath());
    QString error;
    auto state = store.load(&error);
    if (!state)
        return fail(error);
    if (parser.isSet(listOption)) {
        list(*state);
        return 0;
    }

    StopSignals stopSignals;
    if (!stopSignals.isValid())
        return fail(u"cannot watch SIGINT and SIGTERM"_s);
    QDBusConnection bus = QDBusConnection::sessionBus();
    LoopbackDistributor distributor(store, std::move(*state), parser.isSet(vapidOption), bus);
    DistributorService service(&distributor);
    // The name first: a second instance must give way before it touches the
    // stored port. Calls wait in the queue until the endpoint listens.
    if (!service.publish(bus, &error) || !distributor.listen(port, &error))
        return fail(error);
    qCInfo(lcDistributor, "serving %s, push endpoint on 127.0.0.1:%u, %d registrations in %s%s",
           qUtf8Printable(DistributorService::busName), distributor.port(), distributor.registrationCount(),
           qUtf8Printable(store.path()), parser.isSet(vapidOption) ? ", VAPID required" : "");

    QObject::connect(&stopSignals, &StopSignals::received, &distributor, &LoopbackDistributor::finish);
    QObject::connect(&distributor, &LoopbackDistributor::finished, &app, &QCoreApplication::quit);
    return app.exec();
}
