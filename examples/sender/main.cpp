// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// corvane-sender-example: sends one Web Push message, as an application
// server does.
//
//   corvane-sender-example VAPID_PEM SUBSCRIPTION_JSON [MESSAGE]
//
// VAPID_PEM is the server's private key (corvane-webpush generate-vapid-keys
// --pem makes one), SUBSCRIPTION_JSON the JSON a client sent: a
// Connector's subscriptionJson(), a QML PushRegistration's subscription or a
// browser's PushSubscription.toJSON(). It prints the outcome and exits 0 once
// the push service took the message, 1 otherwise.

#include <Corvane/webpushsender.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QMetaEnum>

#include <cstdio>

namespace {

int fail(const QString &why)
{
    std::fprintf(stderr, "corvane-sender-example: %s\n", qPrintable(why));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3 || arguments.size() > 4)
        return fail(QStringLiteral("usage: corvane-sender-example VAPID_PEM SUBSCRIPTION_JSON [MESSAGE]"));

    QFile pem(arguments.at(1));
    if (!pem.open(QIODevice::ReadOnly))
        return fail(pem.fileName() + QStringLiteral(": ") + pem.errorString());
    QString error;
    const Corvane::VapidKeyPair keys = Corvane::VapidKeyPair::fromPem(pem.readAll(), &error);
    if (keys.isNull())
        return fail(pem.fileName() + QStringLiteral(": ") + error);

    QFile json(arguments.at(2));
    if (!json.open(QIODevice::ReadOnly))
        return fail(json.fileName() + QStringLiteral(": ") + json.errorString());
    const auto subscription = Corvane::WebPushSubscription::fromJson(json.readAll());
    if (!subscription.isValid())
        return fail(json.fileName() + QStringLiteral(": ") + subscription.errorString());

    // The subject tells the push service how to reach the server's operator.
    Corvane::WebPushSender sender(keys, QStringLiteral("mailto:ops@example.org"));
    Corvane::WebPushMessage message(arguments.size() > 3 ? arguments.at(3).toUtf8() : QByteArray("Hello"));
    message.setTtl(3600);
    message.setUrgency(Corvane::WebPushMessage::Urgency::High);

    Corvane::WebPushReply *reply = sender.send(subscription, message);
    QObject::connect(reply, &Corvane::WebPushReply::finished, &app, [reply] {
        const char *result = QMetaEnum::fromType<Corvane::WebPushReply::Result>().valueToKey(reply->result());
        std::printf("%s %d %s\n", result, reply->httpStatus(), qPrintable(reply->errorString()));
        std::fflush(stdout);
        // What the server does next depends on the result: forget a
        // subscription that is gone, send again after retryAfter() when
        // rate limited, and so on.
        QCoreApplication::exit(reply->result() == Corvane::WebPushReply::Delivered ? 0 : 1);
    });
    return app.exec();
}
