// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// corvane-qml-example: one push registration declared in QML (Main.qml).
//
// By default the connector takes the platform's own road to a distributor.
// --jvm starts a Java VM in this process with the loopback push service
// standing in for the Android side, as corvane-demo does.

#include "examplesupport.h"
#include "javaside.h"
#include "loopbackdistributor.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QStandardPaths>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlApplicationEngine>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // On the D-Bus road they make the application's bus name, org.quarn.CorvaneQmlExample.
    QCoreApplication::setOrganizationDomain(QStringLiteral("quarn.org"));
    QCoreApplication::setApplicationName(QStringLiteral("CorvaneQmlExample"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Registers for push messages from QML and shows the state, the endpoint and the last message. "
        "Prints the subscription as JSON on stdout once there is an endpoint."));
    parser.addHelpOption();
    const QCommandLineOption serviceOption(QStringLiteral("service"),
        QStringLiteral("The registration's service name."), QStringLiteral("name"),
        QStringLiteral("qml-example"));
    const QCommandLineOption jvmOption(QStringLiteral("jvm"),
        QStringLiteral("Host a Java VM with the loopback push service on 127.0.0.1 as the distributor."));
    const QCommandLineOption portOption(QStringLiteral("port"),
        QStringLiteral("With --jvm: the push service's port; any free port by default."), QStringLiteral("port"));
    const QCommandLineOption screenshotOption(QStringLiteral("screenshot"),
        QStringLiteral("Save the window to this PNG file once a message has arrived, then quit."),
        QStringLiteral("file"));
    const QCommandLineOption selfTestOption(QStringLiteral("self-test"),
        QStringLiteral("Press \"Test push\" once registered; with --screenshot, save the window when the test ends."));
    parser.addOptions({serviceOption, jvmOption, portOption, screenshotOption, selfTestOption});
    parser.process(app);

    int port = 0;
    if (parser.isSet(portOption)) {
        bool ok = false;
        port = parser.value(portOption).toInt(&ok);
        if (!ok || port < 1 || port > 65535 || !parser.isSet(jvmOption)) {
            std::fputs("corvane-qml-example: --port needs --jvm and a port number from 1 to 65535\n", stderr);
            return 2;
        }
    }
    const bool jvm = parser.isSet(jvmOption);
    std::unique_ptr<CorvaneLoopback::LoopbackDistributor> distributor;
    if (jvm) {
        const QString dataDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/corvane-qml-example/");
        distributor = std::make_unique<CorvaneLoopback::LoopbackDistributor>(
            dataDirectory + QStringLiteral("loopback-registrations.sqlite"),
            dataDirectory + QStringLiteral("loopback-registrations.json"),
            QStringLiteral("org.quarn.CorvaneQmlExample"));
        QString error;
        if (!distributor->listen(quint16(port), &error)) {
            std::fprintf(stderr, "corvane-qml-example: %s\n", qPrintable(error));
            return 1;
        }
        if (!CorvaneLoopback::startJavaSide(distributor.get(), &error)) {
            std::fprintf(stderr, "corvane-qml-example: Cannot start the Java side: %s\n", qPrintable(error));
            return 1;
        }
    }

    CorvaneQmlExample::ExampleSupport support;
    support.serviceName = parser.value(serviceOption);
    support.screenshotPath = parser.value(screenshotOption);
    support.selfTest = parser.isSet(selfTestOption);

    int result = 0;
    {
        QQmlApplicationEngine engine;
        // The module as built; an installed one is found on Qt's own import path.
        engine.addImportPath(QStringLiteral(CORVANE_QML_IMPORT_PATH));
        engine.setInitialProperties({{QStringLiteral("support"), QVariant::fromValue(&support)}});
        engine.load(QUrl(QStringLiteral("qrc:/Main.qml")));
        if (engine.rootObjects().isEmpty())
            return 1;
        result = app.exec();
        // Nothing may call into the library once the connector is gone.
        if (jvm)
            CorvaneLoopback::stopJavaSide();
    }
    return result;
}
