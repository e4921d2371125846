// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANEQMLEXAMPLE_EXAMPLESUPPORT_H
#define CORVANEQMLEXAMPLE_EXAMPLESUPPORT_H

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

namespace CorvaneQmlExample {

// What Main.qml needs from the program: its command line and its stdout.
class ExampleSupport : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString serviceName MEMBER serviceName CONSTANT)
    Q_PROPERTY(QString screenshotPath MEMBER screenshotPath CONSTANT)
    Q_PROPERTY(bool selfTest MEMBER selfTest CONSTANT)

public:
    using QObject::QObject;

    // The subscription on stdout as one line of JSON, for a Web Push sender;
    // stdout rather than a log, since it holds the auth secret.
    Q_INVOKABLE void printSubscription(const QVariantMap &subscription) const;

    QString serviceName;
    QString screenshotPath;
    bool selfTest = false;
};

} // namespace CorvaneQmlExample

#endif
