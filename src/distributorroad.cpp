// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Which road a connector takes to its distributor: the only place that knows
// both, so that the core depends on neither.

#include "distributorcatalog_p.h"
#include "distributorlink_p.h"

#include <QtCore/QStandardPaths>

#ifdef CORVANE_ROAD_JNI
#include "jnidistributorcatalog_p.h"
#include "jnidistributorlink_p.h"
#include "jnienvironment_p.h"
#endif
#ifdef CORVANE_ROAD_DBUS
#include "dbusdistributorcatalog_p.h"
#include "dbusdistributorlink_p.h"
#endif

namespace Corvane {

std::unique_ptr<DistributorLink> createDistributorLink()
{
#ifdef CORVANE_ROAD_JNI
    // A Java VM loaded the library (or the host gave it one): the application's
    // Java side knows the distributor.
    if (Jni::javaVM()) {
        // The first connector binds the natives when no JNI_OnLoad did.
        Jni::ensureNativesBound();
        return std::make_unique<JniDistributorLink>();
    }
#endif
#ifdef CORVANE_ROAD_DBUS
    return std::make_unique<DBus::DBusDistributorLink>();
#else
    // No VM: every call finds no Java class, so there is no distributor.
    return std::make_unique<JniDistributorLink>();
#endif
}

QString stateFileDirectory()
{
#ifdef CORVANE_ROAD_JNI
    // An Android application has a configuration folder of its own.
    if (Jni::javaVM())
        return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation);
#endif
#ifdef CORVANE_ROAD_DBUS
    // A desktop's configuration folder is shared by every application of the
    // user: the application's own keeps two that use one service name apart.
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
#else
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation);
#endif
}

std::unique_ptr<DistributorCatalog> createDistributorCatalog()
{
#ifdef CORVANE_ROAD_JNI
    if (Jni::javaVM()) {
        Jni::ensureNativesBound();
        return std::make_unique<JniDistributorCatalog>();
    }
#endif
#ifdef CORVANE_ROAD_DBUS
    return std::make_unique<DBus::DBusDistributorCatalog>();
#else
    return std::make_unique<JniDistributorCatalog>();
#endif
}

} // namespace Corvane
