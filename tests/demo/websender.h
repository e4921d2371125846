// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_TESTS_WEBSENDER_H
#define CORVANE_TESTS_WEBSENDER_H

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace Corvane::Testing {

// The npm package web-push (pinned in package.json, installed into the build
// directory) as a sender that no one here wrote, driven through node and
// examples/demo/send-webpush.js, as the build found them.
class WebSender
{
public:
    // False when npm or node was not found when the build was configured.
    static bool isAvailable();

    // web-push's own VAPID key pair, base64url; isEmpty() on failure.
    struct VapidKeys
    {
        QString publicKey;
        QString privateKey;
        bool isEmpty() const { return publicKey.isEmpty() || privateKey.isEmpty(); }
    };

    WebSender();

    VapidKeys generateVapidKeys(QByteArray *output) const;
    // Sends one message; the script's exit code (0 on 201) and its output,
    // "201 Created /message/<id>" on success. -1 when node did not finish.
    // keys: sign with them (subject mailto:ctest@example.invalid); none when empty.
    int send(const QString &endpoint, const QString &p256dh, const QString &auth, const QString &payload,
             const VapidKeys &keys, QByteArray *output, int ttl = 60) const;

private:
    // node with the arguments, in the package's directory. The event loop
    // keeps running while it does, so a server on this thread can answer it.
    int node(const QStringList &arguments, QByteArray *output) const;

    QString m_directory;
    QString m_node;
    QString m_script;
};

} // namespace Corvane::Testing

#endif
