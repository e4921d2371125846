// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_TESTS_WEBPUSHTOOL_H
#define CORVANE_TESTS_WEBPUSHTOOL_H

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace Corvane::Testing {

// corvane-webpush, the command-line sender as the build made it, aimed at the
// loopback push service the way a developer testing a client aims it.
class WebPushTool
{
public:
    // A VAPID key pair as generate-vapid-keys --json prints it, base64url.
    struct VapidKeys
    {
        QString publicKey;
        QString privateKey;
        bool isEmpty() const { return publicKey.isEmpty() || privateKey.isEmpty(); }
    };

    // One run: its exit status (-1 when it did not start, crashed or did not
    // finish) and what it printed.
    struct Run
    {
        int exitCode = -1;
        QByteArray output;
        QByteArray errors;
    };
    // What happens to its standard input once input is written.
    enum class Input { Closed, LeftOpen };
    // The event loop keeps running while it does, so a server on this
    // thread can answer it; input goes to its standard input, which is then
    // closed or, as a cron job's pipe may be, left open to the end.
    static Run run(const QStringList &arguments, const QByteArray &input = QByteArray(),
                   Input after = Input::Closed);

    static VapidKeys generateVapidKeys(QByteArray *output);
    // Sends one message; the tool's exit status (0: delivered) and its
    // output, "delivered (201) <location>" on success, -1 when it did not
    // finish. keys: sign with them (subject mailto:ctest@example.invalid);
    // none when empty.
    static int send(const QString &endpoint, const QString &p256dh, const QString &auth, const QString &payload,
                    const VapidKeys &keys, QByteArray *output, int ttl = 60);
};

} // namespace Corvane::Testing

#endif
