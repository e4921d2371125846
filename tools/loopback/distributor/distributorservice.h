// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_LOOPBACK_DISTRIBUTORSERVICE_H
#define CORVANE_LOOPBACK_DISTRIBUTORSERVICE_H

#include <QtCore/QObject>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusContext>

namespace Corvane::Loopback {

class DistributorCore;
struct RegisterArguments;

// The object /org/unifiedpush/Distributor with its Distributor2 and
// Distributor1 adaptors (generated from org.unifiedpush.Distributor.xml),
// which call the methods below. Every call is checked by the protocol's
// rules and by who sent it: a registration belongs to the application whose
// bus name it names, so only the current owner of that name may make it,
// renew it or end it.
class DistributorService : public QObject, protected QDBusContext
{
    Q_OBJECT

public:
    static inline const QString namePrefix = QStringLiteral("org.unifiedpush.Distributor.");
    static inline const QString defaultSuffix = QStringLiteral("corvane_loopback");

    DistributorService(DistributorCore *distributor, const QString &busName, QObject *parent = nullptr);

    // Serves the object, then takes the bus name; on failure `error` is one line.
    bool publish(QDBusConnection bus, QString *error);
    QString busName() const { return m_busName; }

    // Distributor2
    QVariantMap Register(const QVariantMap &args);
    void Unregister(const QVariantMap &args);
    // Distributor1
    QString Register(const QString &serviceName, const QString &token, const QString &description,
                     QString &registrationResultReason);
    void Unregister(const QString &token);

private:
    // The reason of a refusal, or an empty string when the registration succeeded.
    QString registerConnector(const std::optional<RegisterArguments> &arguments, const QString &problem,
                              int protocolVersion);
    void unregisterConnector(const std::optional<QString> &token, const QString &problem, int protocolVersion);
    bool callerOwns(const QString &service) const;

    DistributorCore *m_distributor;
    QString m_busName;
};

} // namespace Corvane::Loopback

#endif
