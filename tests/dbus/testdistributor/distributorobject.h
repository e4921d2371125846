// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_DISTRIBUTOROBJECT_H
#define CORVANE_DISTRIBUTOROBJECT_H

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QHash>
#include <QList>
#include <QVariantList>

class ConnectorCaller;

// /org/unifiedpush/Distributor. Every message that reaches it is recorded as
// it came, before anything is checked, so a test sees exactly what the
// library sent; that is why it reads messages itself rather than through a
// generated adaptor, which would turn away a mistyped call unseen. It answers
// Register and Unregister of Distributor2 and Distributor1 as the test set.
class DistributorObject : public QDBusVirtualObject
{
    Q_OBJECT

public:
    enum class RegisterAnswer {
        Succeed, // REGISTRATION_SUCCEEDED, then NewEndpoint with the set endpoint
        Accept, // REGISTRATION_SUCCEEDED and nothing more
        Fail, // REGISTRATION_FAILED with the set reason
        Refuse, // REGISTRATION_REFUSED with the set reason
        Error, // a D-Bus error reply with the set name
        Never, // no reply at all
    };

    DistributorObject(ConnectorCaller *caller, bool servesDistributor2, const QString &unknownInterfaceError,
                      QObject *parent = nullptr);

    void setRegisterAnswer(RegisterAnswer answer, const QString &value);
    void setConfirmsUnregister(bool confirms) { m_confirmsUnregister = confirms; }
    // Answers the oldest Register that got no answer ("never") as answer and
    // value say, as if it had been set when the call came; false when none waits.
    bool answerHeld(RegisterAnswer answer, const QString &value);

    // One map a call: "sender", "path", "interface", "member", "signature" (s)
    // and "arguments" (av).
    QVariantList calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    struct Registration
    {
        QString service;
        bool viaDistributor2 = true;
    };

    struct Held
    {
        QDBusMessage message;
        QDBusConnection connection;
        bool viaDistributor2;
        QString service;
        QString token;
    };

    void handleRegister(const QDBusMessage &message, const QDBusConnection &connection, bool viaDistributor2,
                        const QString &service, const QString &token);
    void handleUnregister(const QDBusMessage &message, bool viaDistributor2, const QString &token);

    ConnectorCaller *m_caller;
    bool m_servesDistributor2;
    QString m_unknownInterfaceError;
    RegisterAnswer m_registerAnswer = RegisterAnswer::Succeed;
    QString m_registerValue = QStringLiteral("https://push.example.org/message/{token}");
    bool m_confirmsUnregister = true;
    QVariantList m_calls;
    QHash<QString, Registration> m_registrations; // by token
    QList<Held> m_unanswered; // kept so that "never" really never answers, or answers later
};

#endif
