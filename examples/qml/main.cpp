// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// corvane-qml-example: one push registration declared in QML (Main.qml),
// on the platform's own road to a distributor.

#include "examplesupport.h"

#include <QtCore/QCommandLineParser>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlApplicationEngine>

// Parses the command line into an ExampleSupport object, hands that to Main.qml as its initial
// property "support", and runs the event loop. Through it the QML side can read the options and
// call printSubscription(). The options must be parsed before the engine loads the scene, which
// gets them at creation.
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
    const QCommandLineOption screenshotOption(QStringLiteral("screenshot"),
        QStringLiteral("Save the window to this PNG file once a message has arrived, then quit."),
        QStringLiteral("file"));
    const QCommandLineOption selfTestOption(QStringLiteral("self-test"),
        QStringLiteral("Press \"Test push\" once registered; with --screenshot, save the window when the test ends."));
    parser.addOptions({serviceOption, screenshotOption, selfTestOption});
    // Ends the process here on --help or an unknown option, so nothing below runs then.
    parser.process(app);

    // Declared before the engine, so it is destroyed after it: the QML objects hold a plain
    // pointer to it.
    CorvaneQmlExample::ExampleSupport support;
    // Without --service this is the option's default, "qml-example". The properties are CONSTANT,
    // with no change signal, so they are filled in before loading.
    support.serviceName = parser.value(serviceOption);
    support.screenshotPath = parser.value(screenshotOption);
    support.selfTest = parser.isSet(selfTestOption);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral(CORVANE_QML_IMPORT_PATH));
    // Has to come before load(), which creates the root object with these properties.
    engine.setInitialProperties({{QStringLiteral("support"), QVariant::fromValue(&support)}});
    engine.load(QUrl(QStringLiteral("qrc:/Main.qml")));
    // A local qrc file loads synchronously, so an empty list here means Main.qml failed to load.
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
