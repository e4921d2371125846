// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// corvane-webpush generate-vapid-keys [--json] [--pem]
// corvane-webpush send-notification --endpoint=URL [--key=P256DH --auth=AUTH] ...

#include "keycommand.h"
#include "sendcommand.h"

#include <QtCore/QCoreApplication>

#include <cstdio>

namespace {

// Picks the command from the first argument and hands the rest to the function that carries it
// out, whose return value becomes the exit status. The usage text goes to standard output when
// --help or -h stands in the command's place, and to standard error with status 1 when the command
// is missing or unknown. A --help after a command is left to that command.
constexpr char usage[] =
        "Usage: corvane-webpush generate-vapid-keys [--json] [--pem]\n"
        "       corvane-webpush send-notification (--subscription=FILE|- | --endpoint=URL [--key=P256DH --auth=AUTH])\n"
        "           [--payload=TEXT|-] [--ttl=SECONDS] [--urgency=very-low|low|normal|high] [--topic=TOPIC]\n"
        "           [--padding=BYTES] [--encoding=aes128gcm]\n"
        "           [--vapid-subject=URL [--vapid-pubkey=KEY] (--vapid-pvtkey=KEY | --vapid-pvtkey-file=FILE)]\n"
        "           [--proxy=URL] [--allow-http] [--timeout=MILLISECONDS]\n"
        "       corvane-webpush COMMAND --help\n"
        "What stands in [ ] is optional; of (A | B) give one. Standard input is read only for -.\n"
        "Exit status: 0 delivered, 1 bad usage or input, 2 network error, 3 refused (400, 401, 403),\n"
        "4 subscription gone (404, 410), 5 too large (413), 6 rate limited (429), 7 server error (5xx).\n";

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvane-webpush"));
    QStringList arguments = QCoreApplication::arguments();
    // value(1) gives an empty string when no command was typed; it matches none of the names and
    // ends at the usage text.
    const QString command = arguments.value(1);
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        std::fputs(usage, stdout);
        return 0;
    }
    // The command's parser skips the first entry as the program name, so that entry stays and the
    // command word goes; left in, it would be refused as a positional argument.
    if (arguments.size() > 1)
        arguments.removeAt(1);
    if (command == QLatin1String("generate-vapid-keys"))
        return Corvane::WebPushTool::generateVapidKeys(arguments);
    if (command == QLatin1String("send-notification"))
        return Corvane::WebPushTool::sendNotification(arguments);
    std::fputs(usage, stderr);
    return Corvane::WebPushTool::BadInput;
}
