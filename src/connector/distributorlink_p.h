// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_DISTRIBUTORLINK_P_H
#define CORVANE_DISTRIBUTORLINK_P_H

#include <QtCore/QString>

#include <memory>

namespace Corvane {

// One connector's requests to its distributor, whichever road reaches it.
// None of them returns an outcome: the distributor's answers come back, on
// every road, through DistributorEvents (distributorevents_p.h), routed by
// the token they carry.
class DistributorLink
{
public:
    virtual ~DistributorLink();

    // The connector's service name, set once before anything else; a road
    // that names the application otherwise ignores it.
    virtual void setServiceName(const QString &serviceName) { Q_UNUSED(serviceName); }

    // The name of the distributor to use; empty when there is none.
    virtual QString selectedDistributor() = 0;
    // Binds this connector to the distributor of that name; isAttached()
    // tells whether that worked.
    virtual void attach(const QString &name) = 0;
    virtual bool isAttached() const = 0;

    // A registration sent again replaces the one out before it.
    virtual void startRegistration(const QString &token, const QString &description,
                                   const QString &vapidPublicKey) = 0;
    virtual void startUnregistration(const QString &token) = 0;
    // The connector's clock on the registration out ran out, which bounds a
    // request on every road: a road that still waits for a reply of its own
    // stops, so that no later failure of it reaches the connector.
    virtual void abandonRegistration() = 0;
    // For a road whose acknowledgement is a request of its own. A road that
    // acknowledges in its reply to the message does that from the outcome
    // DistributorEvents::message() returns, and does nothing here.
    virtual void acknowledgeMessage(const QString &token, const QString &messageId) = 0;

protected:
    DistributorLink() = default;
    DistributorLink(const DistributorLink &) = delete;
    DistributorLink &operator=(const DistributorLink &) = delete;
};

// The link of the road this process uses, for one connector. Defined with
// the roads, so that the core depends on none of them.
std::unique_ptr<DistributorLink> createDistributorLink();

// The directory of the connectors' state files on the road this process
// uses, defined with the roads too.
QString stateFileDirectory();

} // namespace Corvane

#endif
