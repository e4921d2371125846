// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_DISTRIBUTOR_P_H
#define CORVANE_DISTRIBUTOR_P_H

#include <QtCore/QString>

#include <memory>

namespace Corvane {

class ConnectorPrivate;

// What a connector needs of the distributor, whichever road reaches it. None
// of the calls returns an outcome: the distributor answers later, through the
// events of liveconnectors_p.h (or, for a road that gets replies, through the
// connector's handlers directly).
class Distributor
{
public:
    virtual ~Distributor();

    // The name of the distributor to use; empty when there is none.
    virtual QString selectedDistributor() = 0;
    // Binds this connector to the distributor of that name; isAttached()
    // tells whether that worked.
    virtual void attach(const QString &name) = 0;
    virtual bool isAttached() const = 0;

    virtual void startRegistration(const QString &token, const QString &description,
                                   const QString &vapidPublicKey) = 0;
    virtual void startUnregistration(const QString &token) = 0;
    virtual void acknowledgeMessage(const QString &token, const QString &messageId) = 0;

protected:
    Distributor() = default;
    Distributor(const Distributor &) = delete;
    Distributor &operator=(const Distributor &) = delete;
};

// The distributor of the road this process uses, for one connector. Defined
// with the roads, so that the core depends on none of them.
std::unique_ptr<Distributor> createDistributor(ConnectorPrivate *connector);

} // namespace Corvane

#endif
