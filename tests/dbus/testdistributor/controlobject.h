// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_CONTROLOBJECT_H
#define CORVANE_CONTROLOBJECT_H

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QVariantList>

class ConnectorCaller;
class DistributorObject;

// The test's handle on the distributor, at /control on the distributor's own
// connection: how to answer, what was called, and calls to make. Nothing in
// it waits for the bus; a slot that needs the bus daemon answers later.
class ControlObject : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quarn.corvane.testing.Control")

public:
    ControlObject(const QDBusConnection &connection, const QString &busName, DistributorObject *distributor,
                  ConnectorCaller *caller, QObject *parent = nullptr);

public Q_SLOTS:
    // mode: succeed (value: the endpoint; "{token}" in it is replaced by the
    // token), accept, fail (value: the reason), refuse (value: the reason),
    // error (value: the D-Bus error name), never.
    Q_SCRIPTABLE void SetRegisterAnswer(const QString &mode, const QString &value);
    // mode: confirm (call the connector's Unregistered) or ignore.
    Q_SCRIPTABLE void SetUnregisterAnswer(const QString &mode);
    Q_SCRIPTABLE void AnswerHeld(const QString &mode, const QString &value);
    Q_SCRIPTABLE QVariantList Calls();
    Q_SCRIPTABLE void ClearCalls();
    // Calls service's /org/unifiedpush/Connector with arguments as they are;
    // returns the call's number for Replies(), 0 when no reply is expected.
    Q_SCRIPTABLE uint CallConnector(const QString &service, const QString &interface, const QString &member,
                                    const QVariantList &arguments, bool expectReply);
    // The same call `times` times in a row, without waiting in between, for
    // a burst; returns the first call's number.
    Q_SCRIPTABLE uint CallConnectorRepeatedly(const QString &service, const QString &interface, const QString &member,
                                              const QVariantList &arguments, bool expectReply, uint times);
    // The same on any object path, for comparisons with a bare call.
    Q_SCRIPTABLE uint CallObjectRepeatedly(const QString &service, const QString &path, const QString &interface,
                                           const QString &member, const QVariantList &arguments, bool expectReply,
                                           uint times);
    Q_SCRIPTABLE QVariantList Replies();
    // Give up and take back the distributor's bus name, keeping the connection.
    Q_SCRIPTABLE void ReleaseName();
    Q_SCRIPTABLE void AcquireName();
    // Ends the program once the reply is out; for a distributor the bus
    // started, which no test owns as a child.
    Q_SCRIPTABLE void Quit();

private:
    void callBusDaemon(const QString &member, const QVariantList &arguments, uint expectedResult);

    QDBusConnection m_connection;
    QString m_busName;
    DistributorObject *m_distributor;
    ConnectorCaller *m_caller;
};

#endif
