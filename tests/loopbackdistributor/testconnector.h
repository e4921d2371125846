// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_TESTING_TESTCONNECTOR_H
#define CORVANE_TESTING_TESTCONNECTOR_H

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusContext>
#include <QtDBus/QDBusMessage>

namespace Corvane::Testing {

// An application's side of the UnifiedPush D-Bus protocol, written from the
// protocol alone: on a bus connection of its own it serves Connector2 and
// Connector1 at /org/unifiedpush/Connector (adaptors generated from
// org.unifiedpush.Connector.xml) under a well-known name, records each call,
// and makes the distributor calls as that name's owner.
class TestConnector : public QObject, protected QDBusContext
{
    Q_OBJECT

public:
    struct Call
    {
        QString method;   // Message, NewEndpoint or Unregistered
        int version = 0;  // of the Connector interface it came through
        QString sender;   // unique name
        QVariantMap args; // Connector1 calls too, under the Connector2 keys
        bool replyExpected = false; // the call lacks D-Bus's no-reply flag
    };

    static inline const QString distributorName = QStringLiteral("org.unifiedpush.Distributor.corvane_loopback");

    // connectionName: a connection of its own, so several connectors (and
    // foreign callers) can live in one process.
    TestConnector(const QString &connectionName, const QString &busName, QObject *parent = nullptr);
    ~TestConnector() override;

    // Serves the object, then takes the name; false when either fails.
    // DontWait only asks for the name, as an application started by
    // activation may: its first call comes as soon as it owns the name.
    enum class NameRequest { Wait, DontWait };
    bool start(NameRequest request = NameRequest::Wait);
    // Gives the name up, as a stopped application has none.
    bool releaseName();
    QString busName() const { return m_busName; }
    // The distributor its calls go to; distributorName by default.
    void setDistributor(const QString &busName) { m_distributor = busName; }
    QDBusConnection connection() const { return m_connection; }

    // Whether Message is answered with its id (an acknowledgement), the default.
    void setAcknowledging(bool acknowledging) { m_acknowledging = acknowledging; }
    // Whether Connector2 Message calls wait for their answer until
    // releaseReplies(), as a busy application's would.
    void setHoldingReplies(bool holding) { m_holdingReplies = holding; }
    // Answers the held Message calls, acknowledging each when acknowledging.
    void releaseReplies();

    // Distributor calls from this connection; arguments are sent as given.
    QVariantMap register2(const QVariantMap &args);
    QStringList register1(const QString &service, const QString &token, const QString &description);
    void unregister2(const QVariantMap &args);
    void unregister1(const QString &token);

    QList<Call> calls() const { return m_calls; }
    QList<Call> calls(const QString &method) const;
    void clearCalls() { m_calls.clear(); }

    // Called by the adaptors.
    QVariantMap Message(const QVariantMap &args);
    void NewEndpoint(const QVariantMap &args);
    void Unregistered(const QVariantMap &args);
    void Message(const QString &token, const QByteArray &message, const QString &messageIdentifier);
    void NewEndpoint(const QString &token, const QString &endpoint);
    void Unregistered(const QString &token);

Q_SIGNALS:
    void called(const Corvane::Testing::TestConnector::Call &call);

private:
    void record(const QString &method, int version, const QVariantMap &args);

    QString m_connectionName;
    QString m_busName;
    QString m_distributor = distributorName;
    QDBusConnection m_connection;
    bool m_acknowledging = true;
    bool m_holdingReplies = false;
    QList<QDBusMessage> m_heldReplies;
    QList<Call> m_calls;
};

} // namespace Corvane::Testing

#endif
