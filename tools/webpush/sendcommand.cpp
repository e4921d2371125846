// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "sendcommand.h"

#include "commandhelp.h"
#include "endpointpolicy_p.h"

#include <Corvane/webpushsender.h>

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonObject>
#include <QtCore/QUrl>

#include <cstdio>

namespace Corvane::WebPushTool {

namespace {

// Sends one push message built from command-line options and turns its outcome into a result line
// and an exit status. The options are checked in steps that fill a subscription, a message and a
// sender; the first bad one ends the run through a message on standard error and status 1, before
// anything is sent. Once the request is out, the event loop runs until the reply finishes, and the
// reply is then read for the line on standard output. The small helpers ahead of the command turn
// text into values, or a result into its name and status.
int badInput(const QString &reason)
{
    std::fprintf(stderr, "corvane-webpush send-notification: %s\n", qPrintable(reason));
    return BadInput;
}

// At most this much is read, so that a too-large payload is still told as one.
constexpr qint64 maxReadBytes = 64 * 1024;

// Serves the subscription, the payload and the key file alike. Bytes past maxReadBytes are left
// unread without an error. When opening fails, only *error is written and *bytes keeps its old
// content.
bool readAll(const QString &path, QByteArray *bytes, QString *error)
{
    QFile file;
    // The comma expression sets the file name only for a real path; for - the already open stdin
    // is used and needs no name.
    const bool opened = path == QLatin1String("-") ? file.open(stdin, QIODevice::ReadOnly)
                                                   : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    *bytes = file.read(maxReadBytes);
    return true;
}

// The unqualified names returned are this tool's ExitStatus values, not the WebPushReply ones of
// the same spelling: WebPushReply::RateLimited becomes 6. The switch has no default, so a compiler
// that warns about unhandled enumerators can point out a new result.
int exitStatus(WebPushReply::Result result)
{
    switch (result) {
    case WebPushReply::Delivered:
        return Delivered;
    case WebPushReply::SubscriptionGone:
        return SubscriptionGone;
    case WebPushReply::TooLarge:
        return TooLarge;
    case WebPushReply::RateLimited:
        return RateLimited;
    case WebPushReply::Refused:
        return Refused;
    case WebPushReply::ServerError:
        return ServerError;
    case WebPushReply::NetworkError:
    // A reply still pending after the event loop has ended brought no answer, so it counts as a
    // network error.
    case WebPushReply::Pending:
        return NetworkError;
    case WebPushReply::InvalidRequest:
        break;
    }
    return BadInput;
}

// Keeps the same grouping as exitStatus(), so the printed word and the status agree; a new result
// belongs in both. The pointers are to string literals and are not to be freed.
const char *resultName(WebPushReply::Result result)
{
    switch (result) {
    case WebPushReply::Delivered:
        return "delivered";
    case WebPushReply::SubscriptionGone:
        return "subscription gone";
    case WebPushReply::TooLarge:
        return "too large";
    case WebPushReply::RateLimited:
        return "rate limited";
    case WebPushReply::Refused:
        return "refused";
    case WebPushReply::ServerError:
        return "server error";
    case WebPushReply::NetworkError:
    case WebPushReply::Pending:
        return "network error";
    case WebPushReply::InvalidRequest:
        break;
    }
    return "not sent";
}

// Compares the text exactly, so "High" or an empty value is refused. *urgency is written only on a
// match; after false the caller must not read it.
bool urgencyFrom(const QString &text, WebPushMessage::Urgency *urgency)
{
    static const QList<QPair<QString, WebPushMessage::Urgency>> names{
        {QStringLiteral("very-low"), WebPushMessage::Urgency::VeryLow},
        {QStringLiteral("low"), WebPushMessage::Urgency::Low},
        {QStringLiteral("normal"), WebPushMessage::Urgency::Normal},
        {QStringLiteral("high"), WebPushMessage::Urgency::High},
    };
    for (const auto &[name, value] : names) {
        if (text == name) {
            *urgency = value;
            return true;
        }
    }
    return false;
}

// toInt() fails on empty text, on anything but a whole decimal number and on overflow, and then
// gives 0: "3000000000" is past the int range and is refused. "-5" parses but fails the range
// test, with -5 already in *value, so the number counts only after true.
bool nonNegative(const QString &text, int *value)
{
    bool ok = false;
    *value = text.toInt(&ok);
    return ok && *value >= 0;
}

// The HTTP proxy of --proxy: http://[USER:PASSWORD@]HOST[:PORT], port 80 unless given.
bool proxyFrom(const QString &text, QUrl *proxy)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty())
        return false;
    *proxy = url;
    return true;
}

} // namespace

// Needs a QCoreApplication to exist, because the request is waited for in its event loop. Returns
// an ExitStatus value, or 0 after printing help.
int sendNotification(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
            "Sends one message and prints one result line. The subscription is required: --subscription, or "
            "--endpoint with --key and --auth (--endpoint alone sends an empty, unencrypted message). "
            "Everything else is optional."));
    // An option given a value name expects a value; one without is a plain switch, as --allow-http
    // is.
    const auto option = [](const char *name, const char *description, const char *value = nullptr) {
        return value ? QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(description),
                                          QString::fromLatin1(value))
                     : QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(description));
    };
    const QCommandLineOption subscriptionOption = option("subscription", "The subscription JSON, from FILE or - (standard input); or --endpoint.", "FILE");
    const QCommandLineOption endpointOption = option("endpoint", "The push endpoint; or --subscription.", "URL");
    const QCommandLineOption keyOption = option("key", "With --endpoint: the subscription's p256dh, base64url; with --auth, needed for a payload.", "P256DH");
    const QCommandLineOption authOption = option("auth", "With --endpoint: the subscription's auth, base64url; with --key.", "AUTH");
    const QCommandLineOption payloadOption = option("payload", "Optional: the message; - reads it from standard input. Empty unless given.", "TEXT");
    const QCommandLineOption ttlOption = option("ttl", "Optional: seconds the push service keeps it; four weeks unless given.", "SECONDS");
    const QCommandLineOption urgencyOption = option("urgency", "Optional: very-low, low, normal (the default) or high.", "URGENCY");
    const QCommandLineOption topicOption = option("topic", "Optional: replaces a waiting message of the same topic.", "TOPIC");
    const QCommandLineOption paddingOption = option("padding", "Optional: zero bytes added inside the encryption.", "BYTES");
    const QCommandLineOption encodingOption = option("encoding", "Optional: only aes128gcm.", "ENCODING");
    const QCommandLineOption subjectOption = option("vapid-subject", "For VAPID: a mailto: or https: URL.", "URL");
    const QCommandLineOption publicKeyOption = option("vapid-pubkey", "Optional with VAPID: the public key, base64url, checked against the private key.", "KEY");
    const QCommandLineOption privateKeyOption = option("vapid-pvtkey", "For VAPID: the private key, base64url (shows in the process list); or --vapid-pvtkey-file.", "KEY");
    const QCommandLineOption privateKeyFileOption = option("vapid-pvtkey-file", "For VAPID: the private key from FILE, PEM or base64url; or --vapid-pvtkey.", "FILE");
    const QCommandLineOption proxyOption = option("proxy", "Optional: sends through the HTTP proxy http://[USER:PASSWORD@]HOST[:PORT]; loopback endpoints are reached directly.", "URL");
    const QCommandLineOption allowHttpOption = option("allow-http", "Optional: plain HTTP beyond loopback addresses.");
    const QCommandLineOption timeoutOption = option("timeout", "Optional: milliseconds to wait for the push service; 30000 unless given.", "MILLISECONDS");
    const QCommandLineOption help = helpOption();
    parser.addOptions({subscriptionOption, endpointOption, keyOption, authOption, payloadOption, ttlOption,
                       urgencyOption, topicOption, paddingOption, encodingOption, subjectOption, publicKeyOption,
                       privateKeyOption, privateKeyFileOption, proxyOption, allowHttpOption, timeoutOption, help});
    if (!parser.parse(arguments))
        return badInput(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return badInput(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().constFirst()));
    // Stands ahead of the subscription checks, so that --help works alone; an unknown option or a
    // stray word is still reported first.
    if (parser.isSet(help)) {
        printHelp(parser, "send-notification");
        return 0;
    }

    // Standard input can be read through only once: the subscription would take it and leave
    // nothing dependable for the payload. value() is empty for an option not given, so one - alone
    // passes.
    if (parser.value(subscriptionOption) == QLatin1String("-") && parser.value(payloadOption) == QLatin1String("-"))
        return badInput(QStringLiteral("--subscription - and --payload - cannot both read standard input"));

    // The subscription, from JSON or from its parts; the keys may be left
    // out for an empty message.
    WebPushSubscription subscription;
    // A lone --key or --auth counts too, so that it gets the message about the missing --endpoint
    // and not the one about no subscription.
    const bool parts = parser.isSet(endpointOption) || parser.isSet(keyOption) || parser.isSet(authOption);
    if (parser.isSet(subscriptionOption)) {
        if (parts)
            return badInput(QStringLiteral("give --subscription or --endpoint, not both"));
        QByteArray json;
        QString error;
        if (!readAll(parser.value(subscriptionOption), &json, &error))
            return badInput(error);
        subscription = WebPushSubscription::fromJson(json);
    } else if (parts) {
        if (!parser.isSet(endpointOption))
            return badInput(QStringLiteral("--key and --auth need --endpoint"));
        // Unequal means just one of the two was given; both or neither is accepted.
        if (parser.isSet(keyOption) != parser.isSet(authOption))
            return badInput(QStringLiteral("--key and --auth go together"));
        // Builds the same shape as subscription JSON, {"endpoint": ..., "keys": {"p256dh": ...,
        // "auth": ...}}, and leaves "keys" out altogether when no keys were given.
        QJsonObject object{{QStringLiteral("endpoint"), parser.value(endpointOption)}};
        if (parser.isSet(keyOption))
            object.insert(QStringLiteral("keys"), QJsonObject{{QStringLiteral("p256dh"), parser.value(keyOption)},
                                                              {QStringLiteral("auth"), parser.value(authOption)}});
        subscription = WebPushSubscription::fromJsonObject(object);
    } else {
        return badInput(QStringLiteral("no subscription: give --subscription, or --endpoint (with --key and --auth "
                                       "for a payload)"));
    }
    // One check covers both ways of giving the subscription, as neither branch above looks at what
    // the parsing made of it.
    if (!subscription.isValid())
        return badInput(QStringLiteral("invalid subscription: %1").arg(subscription.errorString()));
    const bool allowHttp = parser.isSet(allowHttpOption);
    // An empty refusal means the endpoint may be used. This comes before the payload is read, so a
    // refused endpoint does not first wait on standard input.
    if (!EndpointPolicy::refusal(QUrl(subscription.endpoint()), allowHttp).isEmpty())
        return badInput(QStringLiteral("the endpoint is plain HTTP beyond loopback addresses: give --allow-http to "
                                       "send there (on a network you trust)"));

    // Standard input is read only when asked for: a cron job or a service
    // whose standard input is an open pipe must not wait on it.
    WebPushMessage message;
    // Only a value of exactly - means standard input; to send a single hyphen as the message, pipe
    // it in.
    if (parser.value(payloadOption) == QLatin1String("-")) {
        QByteArray bytes;
        QString error;
        if (!readAll(QStringLiteral("-"), &bytes, &error))
            return badInput(error);
        message.setPayload(bytes);
    } else {
        message.setPayload(parser.value(payloadOption).toUtf8());
    }
    // Shared by --ttl, --padding and --timeout; nonNegative() overwrites it before each use. The
    // setter is called only when its option was given, so otherwise the library's default stands.
    int number = 0;
    if (parser.isSet(ttlOption)) {
        if (!nonNegative(parser.value(ttlOption), &number))
            return badInput(QStringLiteral("--ttl is not a number of seconds"));
        message.setTtl(number);
    }
    if (parser.isSet(paddingOption)) {
        if (!nonNegative(parser.value(paddingOption), &number))
            return badInput(QStringLiteral("--padding is not a number of bytes"));
        message.setPaddingLength(number);
    }
    if (parser.isSet(urgencyOption)) {
        WebPushMessage::Urgency urgency;
        if (!urgencyFrom(parser.value(urgencyOption), &urgency))
            return badInput(QStringLiteral("--urgency is not very-low, low, normal or high"));
        message.setUrgency(urgency);
    }
    message.setTopic(parser.value(topicOption));
    // The value is checked but not passed on: naming aes128gcm changes nothing, and any other name
    // is refused.
    if (parser.isSet(encodingOption) && parser.value(encodingOption) != QLatin1String("aes128gcm"))
        return badInput(QStringLiteral("only the aes128gcm encoding is sent (RFC 8291)"));

    WebPushSender sender;
    // Any one of the four options asks for VAPID, so an incomplete set, such as --vapid-subject
    // alone, ends in an error and not in an unsigned message.
    const bool vapid = parser.isSet(privateKeyOption) || parser.isSet(privateKeyFileOption)
            || parser.isSet(publicKeyOption) || parser.isSet(subjectOption);
    if (vapid) {
        // Equal means both were given or neither was; exactly one source of the private key is
        // accepted.
        if (parser.isSet(privateKeyOption) == parser.isSet(privateKeyFileOption))
            return badInput(QStringLiteral("VAPID needs one of --vapid-pvtkey and --vapid-pvtkey-file"));
        QByteArray privateKey = parser.value(privateKeyOption).toLatin1();
        if (parser.isSet(privateKeyFileOption)) {
            QString error;
            if (!readAll(parser.value(privateKeyFileOption), &privateKey, &error))
                return badInput(error);
        }
        QString error;
        // The content decides the format, not the option it came by. Trimming drops the line end
        // that a text file with a base64url key commonly has.
        const VapidKeyPair keys = privateKey.contains("-----BEGIN")
                ? VapidKeyPair::fromPem(privateKey, &error)
                : VapidKeyPair::fromPrivateKey(privateKey.trimmed(), &error);
        if (keys.isNull())
            return badInput(QStringLiteral("the VAPID private key: %1").arg(error));
        // Compared as text with the key derived from the private one, so a pair that does not
        // belong together is caught before sending.
        if (parser.isSet(publicKeyOption) && parser.value(publicKeyOption) != keys.publicKey())
            return badInput(QStringLiteral("--vapid-pubkey is not the public key of the VAPID private key"));
        if (!parser.isSet(subjectOption))
            return badInput(QStringLiteral("VAPID needs --vapid-subject (a mailto: or https: URL)"));
        sender.setVapidKeyPair(keys);
        if (!sender.setVapidSubject(parser.value(subjectOption)))
            return badInput(QStringLiteral("--vapid-subject is neither a mailto: address nor an https: URL"));
    }
    // The same choice that the endpoint check used, so that the sender does not apply a different
    // rule.
    sender.setPlainHttpAllowed(allowHttp);
    if (parser.isSet(proxyOption)) {
        QUrl proxy;
        if (!proxyFrom(parser.value(proxyOption), &proxy))
            return badInput(QStringLiteral("--proxy is not an http://HOST[:PORT] URL"));
        sender.setProxy(proxy);
    }
    if (parser.isSet(timeoutOption)) {
        // Zero is refused here, though --ttl and --padding accept it.
        if (!nonNegative(parser.value(timeoutOption), &number) || number == 0)
            return badInput(QStringLiteral("--timeout is not a number of milliseconds"));
        sender.setTimeout(number);
    }

    WebPushReply *reply = sender.send(subscription, message);
    // Connected before exec(), so that the finished signal can end the loop. The signal has to
    // come while the loop runs: a quit() made before exec() does not stop it.
    QObject::connect(reply, &WebPushReply::finished, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();

    const WebPushReply::Result result = reply->result();
    // The line grows by the parts the reply has, for example "rate limited (429), retry after 30
    // s". A status of 0 and a negative retryAfter() add nothing, while a retryAfter() of 0 is
    // printed; the location is shown only for a delivered message.
    QString line = QString::fromLatin1(resultName(result));
    if (reply->httpStatus() != 0)
        line += QStringLiteral(" (%1)").arg(reply->httpStatus());
    if (result == WebPushReply::Delivered && !reply->location().isEmpty())
        line += QLatin1Char(' ') + reply->location();
    if (reply->retryAfter() >= 0)
        line += QStringLiteral(", retry after %1 s").arg(reply->retryAfter());
    if (!reply->errorString().isEmpty())
        line += QStringLiteral(": ") + reply->errorString();
    // Failed sends are reported on standard output too, unlike bad options, so a script should
    // tell outcomes apart by the exit status.
    std::printf("%s\n", qPrintable(line));
    return exitStatus(result);
}

} // namespace Corvane::WebPushTool
