// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// An application that only D-Bus activation starts: it takes the bus name it
// is given, serves the connector interfaces (acknowledging each message) and
// appends every call it gets to a file as one JSON line, for the test to read.
// It ends by itself a little after its last call, and after a minute at the
// most: no PR_SET_PDEATHSIG, since its parent is dbus-daemon's short-lived
// babysitter process, whose end would kill it right after activation.
//
//   activatedconnector BUSNAME RECORDFILE

#include "testconnector.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>

#include <cstdio>

using namespace Corvane::Testing;
using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: activatedconnector BUSNAME RECORDFILE\n");
        return 2;
    }
    QFile record(arguments.at(2));
    if (!record.open(QIODevice::Append)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(record.fileName()));
        return 1;
    }
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(5000);
    QObject::connect(&idle, &QTimer::timeout, &app, &QCoreApplication::quit);
    idle.start();

    TestConnector connector(u"activated"_s, arguments.at(1));
    QObject::connect(&connector, &TestConnector::called, &app, [&record, &idle](const TestConnector::Call &call) {
        idle.start();
        const QJsonObject line{
            {u"method"_s, call.method},
            {u"version"_s, call.version},
            {u"token"_s, call.args.value(u"token"_s).toString()},
            {u"id"_s, call.args.value(u"id"_s).toString()},
            {u"message"_s, QString::fromLatin1(call.args.value(u"message"_s).toByteArray().toBase64())},
        };
        record.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
        record.flush();
    });
    if (!connector.start(TestConnector::NameRequest::DontWait)) {
        std::fprintf(stderr, "cannot serve %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    return app.exec();
}
