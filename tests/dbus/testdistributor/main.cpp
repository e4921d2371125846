// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// A UnifiedPush distributor for the tests: it owns its name on the session
// bus, records every call the library makes and answers as the test says
// through /control (see support/dbus/testdistributor.h, which drives it).

#include "connectorcaller.h"
#include "controlobject.h"
#include "distributorobject.h"
#include "testdistributorcontrol.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <cstdio>

namespace Control = Corvane::Testing::DistributorControl;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("name"), QStringLiteral("owns org.unifiedpush.Distributor.<name>"));
    const QCommandLineOption busNameOption(QStringLiteral("bus-name"),
                                           QStringLiteral("owns this bus name instead (not a distributor's)"),
                                           QStringLiteral("name"));
    const QCommandLineOption distributor1Option(QStringLiteral("distributor1-only"),
                                                QStringLiteral("serves Distributor1 only, as an old distributor"));
    const QCommandLineOption unknownInterfaceOption(
        QStringLiteral("unknown-interface-error"), QStringLiteral("the error for an interface it does not serve"),
        QStringLiteral("error name"), QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"));
    parser.addOptions({busNameOption, distributor1Option, unknownInterfaceOption});
    parser.addHelpOption();
    parser.process(app);

    QString busName = parser.value(busNameOption);
    if (busName.isEmpty()) {
        if (parser.positionalArguments().size() != 1)
            parser.showHelp(2);
        busName = QStringLiteral("org.unifiedpush.Distributor.") + parser.positionalArguments().first();
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "testdistributor: no session bus: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }

    // A distributor the bus started has no test to end it: it ends with the
    // bus. (One the test started also dies with the test.)
    bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"), QStringLiteral("org.freedesktop.DBus.Local"),
                QStringLiteral("Disconnected"), &app, SLOT(quit()));

    ConnectorCaller caller(bus);
    DistributorObject distributor(&caller, !parser.isSet(distributor1Option), parser.value(unknownInterfaceOption));
    ControlObject control(bus, busName, &distributor, &caller);
    // The objects are served before the name is taken, so that no call for
    // the name can find them missing.
    if (!bus.registerVirtualObject(QStringLiteral("/org/unifiedpush/Distributor"), &distributor)
        || !bus.registerObject(QString::fromLatin1(Control::path), &control, QDBusConnection::ExportScriptableSlots)) {
        std::fprintf(stderr, "testdistributor: cannot register its objects\n");
        return 1;
    }

    QDBusMessage request = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("RequestName"));
    constexpr uint doNotQueue = 4;
    constexpr uint primaryOwner = 1;
    request.setArguments({busName, doNotQueue});
    QDBusPendingCallWatcher watcher(bus.asyncCall(request));
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &app, [&](QDBusPendingCallWatcher *finished) {
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isError() || reply.value() != primaryOwner) {
            std::fprintf(stderr, "testdistributor: cannot own %s: %s\n", qPrintable(busName),
                         reply.isError() ? qPrintable(reply.error().message()) : "the name has an owner");
            QCoreApplication::exit(1);
            return;
        }
        std::printf("%s %s\n", Control::readyLine, qPrintable(bus.baseService()));
        std::fflush(stdout);
    });
    return app.exec();
}
