// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// corvane-demo: receives Web Push messages through libcorvane on a desktop.
//
// On the Android road (the default) the Java VM runs in this process with the
// Java side of an application (Distributor, MessageReceiver); a loopback
// distributor of the program's own, with the push endpoint of tools/loopback,
// stands in for a distributor app. With --dbus it takes the desktop road:
// whatever UnifiedPush distributor the D-Bus session bus offers.

#include "demo.h"
#include "javaside.h"
#include "loopbackdistributor.h"
#include "quitsignals.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QLoggingCategory>
#include <QtCore/QStandardPaths>
#include <QtDBus/QDBusConnection>

#include <Corvane/dbushost.h>
#include <Corvane/distributors.h>

#include <cstdio>
#include <functional>

using namespace CorvaneDemo;
using CorvaneLoopback::LoopbackDistributor;

namespace {

// The demo's well-known name on the desktop road, which a .service file for
// D-Bus activation would name too.
constexpr char demoBusName[] = "org.quarn.corvane.demo";

int usageError(const QString &message)
{
    std::fprintf(stderr, "corvane-demo: %s\n", qPrintable(message));
    return 2;
}

// Runs the demo until it is done. SIGINT or SIGTERM interrupts it, unless
// wire() connects the signals otherwise.
int runDemo(QCoreApplication &app, const Options &options,
            const std::function<void(Demo &, QuitSignals &)> &wire)
{
    Corvane::Distributors *distributors = Corvane::Distributors::instance();
    if (options.listDistributors) {
        // One line each: the one in use marked, its id, the name to show.
        for (const QString &id : distributors->available()) {
            std::printf("%s %s %s\n", id == distributors->current() ? "*" : " ", qPrintable(id),
                        qPrintable(distributors->displayName(id)));
        }
        return 0;
    }
    if (!options.distributor.isEmpty()) {
        // The id, or the name it shows.
        QString id = options.distributor;
        for (const QString &available : distributors->available()) {
            if (distributors->displayName(available) == options.distributor)
                id = available;
        }
        if (!distributors->select(id)) {
            std::fprintf(stderr, "corvane-demo: No distributor %s on this device (--list-distributors lists them)\n",
                         qPrintable(options.distributor));
            return 1;
        }
    }
    Demo demo(options);
    QuitSignals quitSignals;
    if (!quitSignals.isValid())
        std::fputs("corvane-demo: SIGINT and SIGTERM will not end the program cleanly\n", stderr);
    if (wire)
        wire(demo, quitSignals);
    else
        QObject::connect(&quitSignals, &QuitSignals::received, &demo, &Demo::interrupt);
    QMetaObject::invokeMethod(&demo, &Demo::start, Qt::QueuedConnection);
    return app.exec();
}

int runOnDBus(QCoreApplication &app, const Options &options)
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::fputs("corvane-demo: No D-Bus session bus (DBUS_SESSION_BUS_ADDRESS); nothing to register with\n",
                   stderr);
        return 1;
    }
    Corvane::DBusHost::setApplicationBusName(QLatin1String(demoBusName));
    return runDemo(app, options, {});
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvane-demo"));
    // The desktop road keeps the state in ~/.config/Corvane/corvane-demo/:
    // without an organization that folder would be ~/.config/corvane-demo,
    // the very file the Android road, which keeps its state files directly in
    // ~/.config, writes for the default service "demo".
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Registers with a loopback push service on 127.0.0.1 (or, with --dbus, with the UnifiedPush "
        "distributor on the D-Bus session bus), prints the Web Push subscription as JSON and receives "
        "push messages through libcorvane. By default it sends itself one encrypted message and exits "
        "once it has arrived."));
    parser.addHelpOption();
    const QCommandLineOption serviceOption(QStringLiteral("service"),
        QStringLiteral("The connector's service name; its registration and keys are kept under it."),
        QStringLiteral("name"), QStringLiteral("demo"));
    const QCommandLineOption messageOption(QStringLiteral("message"),
        QStringLiteral("The text to send to itself."), QStringLiteral("text"),
        QStringLiteral("Hello from Corvane"));
    const QCommandLineOption vapidOption(QStringLiteral("vapid"),
        QStringLiteral("The application server's VAPID public key (base64url); "
                       "pushes must then be signed with it."),
        QStringLiteral("key"));
    const QCommandLineOption portOption(QStringLiteral("port"),
        QStringLiteral("The push service's port on 127.0.0.1, so that the endpoint stays the same across runs; "
                       "any free port by default."),
        QStringLiteral("port"));
    const QCommandLineOption listenOption(QStringLiteral("listen"),
        QStringLiteral("Print every message as it arrives until SIGINT or SIGTERM, instead of sending one."));
    const QCommandLineOption unregisterOption(QStringLiteral("unregister"),
        QStringLiteral("End the registration and delete the stored state."));
    const QCommandLineOption dbusOption(QStringLiteral("dbus"),
        QStringLiteral("Take the desktop road: register over D-Bus with the distributor the session bus "
                       "offers, as %1.").arg(QLatin1String(demoBusName)));
    const QCommandLineOption selfTestOption(QStringLiteral("self-test"),
        QStringLiteral("Run the push self-test on the registration and print each step; exits 0 when all pass."));
    const QCommandLineOption listDistributorsOption(QStringLiteral("list-distributors"),
        QStringLiteral("List the distributors on this device, the one in use marked with *, and exit."));
    const QCommandLineOption distributorOption(QStringLiteral("distributor"),
        QStringLiteral("Use this distributor (an id or the name --list-distributors shows) from now on."),
        QStringLiteral("id"));
    parser.addOptions({serviceOption, messageOption, vapidOption, portOption, listenOption, unregisterOption,
                       dbusOption, selfTestOption, listDistributorsOption, distributorOption});
    parser.process(app);

    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("Unexpected argument %1").arg(parser.positionalArguments().first()));
    if (int(parser.isSet(listenOption)) + int(parser.isSet(unregisterOption)) + int(parser.isSet(selfTestOption)) > 1)
        return usageError(QStringLiteral("--listen, --unregister and --self-test exclude each other"));
    Options options;
    options.service = parser.value(serviceOption);
    options.message = parser.value(messageOption);
    options.vapidPublicKey = parser.value(vapidOption);
    if (parser.isSet(listenOption))
        options.mode = Options::Listen;
    else if (parser.isSet(unregisterOption))
        options.mode = Options::Unregister;
    else if (parser.isSet(selfTestOption))
        options.mode = Options::SelfTest;
    if (options.service.isEmpty())
        return usageError(QStringLiteral("The service name must not be empty"));
    options.dbus = parser.isSet(dbusOption);
    options.listDistributors = parser.isSet(listDistributorsOption);
    options.distributor = parser.value(distributorOption);
    int port = 0;
    if (parser.isSet(portOption)) {
        bool ok = false;
        port = parser.value(portOption).toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            return usageError(QStringLiteral("--port needs a port number from 1 to 65535"));
        if (options.dbus)
            return usageError(QStringLiteral("--port is the in-process push service's; with --dbus the "
                                             "distributor chooses the endpoint"));
    }
    if (options.dbus)
        return runOnDBus(app, options);

    // The loopback distributor's lines per request and event stay off unless
    // QT_LOGGING_RULES turns them on; its warnings show.
    QLoggingCategory::setFilterRules(QStringLiteral("org.quarn.corvane.loopback*.info=false"));
    const QString dataDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/corvane-demo/");
    LoopbackDistributor distributor(dataDirectory + QStringLiteral("loopback-registrations.sqlite"),
                                    dataDirectory + QStringLiteral("loopback-registrations.json"),
                                    QLatin1String(demoBusName));
    QString error;
    if (!distributor.listen(quint16(port), &error)) {
        std::fprintf(stderr, "corvane-demo: %s\n", qPrintable(error));
        return 1;
    }
    if (!CorvaneLoopback::startJavaSide(&distributor, &error)) {
        std::fprintf(stderr, "corvane-demo: Cannot start the Java side: %s\n", qPrintable(error));
        return 1;
    }

    const int result = runDemo(app, options, [&](Demo &demo, QuitSignals &quitSignals) {
        // While listening, a signal first stops the push endpoint from taking
        // messages; the demo ends once every message it answered 201 has been
        // handed over, and so printed.
        QObject::connect(&quitSignals, &QuitSignals::received, &demo, [&] {
            if (options.mode == Options::Listen)
                distributor.stopAccepting();
            else
                demo.interrupt();
        });
        QObject::connect(&distributor, &LoopbackDistributor::stopped, &demo, &Demo::interrupt);
    });
    // The acknowledgement of the message the demo took comes from the Java
    // side's threads, possibly after the demo ended: the distributor waits
    // for it (a while at most) and stores it, or the next run would get the
    // message again.
    if (options.mode != Options::Listen) {
        QEventLoop stopping;
        QObject::connect(&distributor, &LoopbackDistributor::stopped, &stopping, &QEventLoop::quit);
        distributor.stopAccepting();
        stopping.exec();
    }
    CorvaneLoopback::stopJavaSide();
    return result;
}
