// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "keycommand.h"

#include "commandhelp.h"

#include <Corvane/vapidkeypair.h>

#include <QtCore/QCommandLineParser>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cstdio>

namespace Corvane::WebPushTool {

// Makes one fresh key pair per run and prints it in the form the options pick: JSON, PEM or a
// readable block. The options are parsed first, so a bad option or --help returns before a key is
// made. Each form is a branch that prints and returns; status 1 means bad arguments or a failed
// generation. Nothing here saves the pair, so the output has to be kept.
int generateVapidKeys(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Prints a new VAPID key pair: the public key to register "
                                                    "with, the private key for the application server. "
                                                    "Every option is optional."));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("Prints {\"publicKey\", \"privateKey\"}."));
    const QCommandLineOption pem(QStringLiteral("pem"),
                                 QStringLiteral("Prints the private key as PKCS #8 PEM and nothing else, for "
                                                "--vapid-pvtkey-file; the public key goes to standard error. "
                                                "With --json, adds \"pem\"."));
    const QCommandLineOption help = helpOption();
    parser.addOptions({json, pem, help});
    // parse() only reports a problem, where process() would exit by itself, so errors and --help
    // are dealt with here. errorText() is empty when the options were fine and a stray word was
    // the trouble, which picks the fixed text. An unknown option wins over --help.
    if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "corvane-webpush generate-vapid-keys: %s\n",
                     parser.errorText().isEmpty() ? "takes no arguments" : qPrintable(parser.errorText()));
        return 1;
    }
    if (parser.isSet(help)) {
        printHelp(parser, "generate-vapid-keys");
        return 0;
    }
    const VapidKeyPair keys = VapidKeyPair::generate();
    if (keys.isNull()) {
        std::fputs("corvane-webpush generate-vapid-keys: OpenSSL could not make a key pair\n", stderr);
        return 1;
    }
    // --json is looked at before --pem because both may be given: together they yield one object
    // with a "pem" member. With the order turned round, the JSON would be lost.
    if (parser.isSet(json)) {
        QJsonObject object{{QStringLiteral("publicKey"), keys.publicKey()},
                           {QStringLiteral("privateKey"), QString::fromLatin1(keys.privateKey())}};
        if (parser.isSet(pem))
            object.insert(QStringLiteral("pem"), QString::fromLatin1(keys.toPem()));
        std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
        return 0;
    }
    if (parser.isSet(pem)) {
        // Standard output is the key file; the public key, which the
        // application registers with, is still shown.
        std::fputs(keys.toPem().constData(), stdout);
        std::fprintf(stderr, "Public Key: %s\n", qPrintable(keys.publicKey()));
        return 0;
    }
    // The layout of the npm web-push command line's output.
    std::printf("\n=======================================\n\nPublic Key:\n%s\n\nPrivate Key:\n%s\n\n"
                "=======================================\n",
                qPrintable(keys.publicKey()), keys.privateKey().constData());
    return 0;
}

} // namespace Corvane::WebPushTool
