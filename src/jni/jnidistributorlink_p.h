// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_JNIDISTRIBUTORLINK_P_H
#define CORVANE_JNIDISTRIBUTORLINK_P_H

#include "distributorlink_p.h"
#include "jniobject_p.h"

namespace Corvane {

// The distributor as the application's Java class org.quarn.corvane.Distributor
// relays it. Its answers come back through the natives of nativecallbacks.cpp.
class JniDistributorLink final : public DistributorLink
{
public:
    JniDistributorLink() = default;

    void setServiceName(const QString &name) override { serviceName = name; }
    QString selectedDistributor() override;
    void attach(const QString &name) override;
    bool isAttached() const override;
    void startRegistration(const QString &token, const QString &description,
                           const QString &vapidPublicKey) override;
    void startUnregistration(const QString &token) override;
    // The Java side's calls return at once: nothing is waited for here.
    void abandonRegistration() override {}
    void acknowledgeMessage(const QString &token, const QString &messageId) override;

    // The Java object the calls go to; null when none is attached.
    jobject javaObject() const { return distributor.object(); }

private:
    Jni::Object distributor;
    QString serviceName;
};

} // namespace Corvane

#endif
