// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "examplesupport.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cstdio>

namespace CorvaneQmlExample {

// Turns the map that QML passes into compact JSON, prints it with a newline and flushes, so a
// reader on a pipe gets it at once.
void ExampleSupport::printSubscription(const QVariantMap &subscription) const
{
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(subscription)).toJson(QJsonDocument::Compact);
    std::printf("%s\n", json.constData());
    std::fflush(stdout);
}

} // namespace CorvaneQmlExample
