// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_DBUSSESSION_P_H
#define CORVANE_DBUSSESSION_P_H

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include <memory>

namespace Corvane::DBus {

class ConnectorObject;
struct ConnectorCall;

// What the D-Bus road knows once per process: the session bus, the
// application's bus name and the object the distributor calls, the
// distributors on the bus and their owners, and the one distributor this
// process chose. Made when the first connector asks for a distributor.
class Session : public QObject
{
    Q_OBJECT

public:
    // The process's session, made on first use; null without a QCoreApplication.
    static Session *instance();
    ~Session() override;

    // Connected, with a usable bus name and the connector object in place.
    bool isUsable() const { return m_usable; }
    QDBusConnection connection() const { return m_connection; }
    QString applicationBusName() const { return m_busName; }

    // The distributor connectors use now; empty when there is none (yet),
    // as while the chosen one is not on the bus.
    QString currentDistributor() const { return m_attached; }
    // The distributors on the bus, sorted.
    QStringList distributors() const { return m_owners.keys(); }
    QString chosenDistributor() const { return m_chosen; }
    bool isForced() const;
    // Saves the user's choice (empty: none) and follows it.
    bool select(const QString &id);

    // A call to the connector object; false for an interface it does not serve.
    bool handleConnectorCall(const QDBusMessage &message);

private Q_SLOTS:
    void nameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);

private:
    Session();
    void start();
    void requestBusName();
    QString forcedDistributor() const;
    QString chooseDistributor() const;
    // Applies the rules again; connectors move when the one in use changes,
    // and then it returns true.
    bool reconsider();
    void deliver(const QDBusMessage &message, const ConnectorCall &call);
    // An empty reply, where the caller waits for one.
    void answer(const QDBusMessage &message);

    QDBusConnection m_connection;
    QString m_busName;
    bool m_usable = false;
    std::unique_ptr<ConnectorObject> m_object;
    QMap<QString, QString> m_owners; // distributor name -> unique name of its owner
    QString m_chosen;   // the user's saved choice
    QString m_selected; // what the rules give, on the bus or not
    QString m_attached; // what connectors were given: m_selected while it is on the bus
    QString m_left;     // the one they were given before
};

} // namespace Corvane::DBus

#endif
