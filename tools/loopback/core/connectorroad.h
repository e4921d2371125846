// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_LOOPBACK_CONNECTORROAD_H
#define CORVANE_LOOPBACK_CONNECTORROAD_H

#include "registration.h"

namespace Corvane::Loopback {

// How the distributor core reaches applications: over D-Bus
// (corvane-loopback-distributor) or through the JVM's MessageReceiver (the
// demo's Android road). Every call returns before the application answers;
// what it answers comes back through DistributorCore::acknowledge() and
// messageCallEnded().
class ConnectorRoad
{
public:
    enum class Sent {
        Awaiting,  // the road reports the call's end (and any acknowledgement) later
        Delivered, // the application has it: nothing will acknowledge it
        Failed,    // it could not be sent; it stays kept
    };

    virtual ~ConnectorRoad() = default;

    virtual void newEndpoint(const Registration &registration, const QString &endpoint) = 0;
    virtual void unregistered(const Registration &registration) = 0;
    virtual Sent message(const Registration &registration, const KeptMessage &message) = 0;
};

} // namespace Corvane::Loopback

#endif
