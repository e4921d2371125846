// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "jnidistributorlink_p.h"

#include "jnienvironment_p.h"

namespace Corvane {

namespace {

// The Java-side contract: org.quarn.corvane.Distributor, which belongs to the
// application's Java code and relays each call to the distributor app.
constexpr const char *selectDistributorClass = "org/quarn/corvane/Distributor";
constexpr const char *distributorClass = "org.quarn.corvane.Distributor";
constexpr const char *selectDistributorMethod = "selectDistributor";
constexpr const char *selectDistributorSignature = "(Landroid/content/Context;)Ljava/lang/String;";
constexpr const char *constructorSignature = "(Ljava/lang/String;Landroid/content/Context;)V";
constexpr const char *registerMethod = "register";
constexpr const char *registerSignature =
    "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V";
constexpr const char *unregisterMethod = "unregister";
constexpr const char *unregisterSignature = "(Ljava/lang/String;)V";
constexpr const char *acknowledgeMethod = "acknowledge";
constexpr const char *acknowledgeSignature = "(Ljava/lang/String;Ljava/lang/String;)V";
// Not in every Java side: one of the contract classes alone has none.
constexpr const char *setServiceMethod = "setService";
constexpr const char *setServiceSignature = "(Ljava/lang/String;)V";

} // namespace

// Asks the Java side anew on each call and keeps nothing, so it works whether or not a distributor
// is attached.
QString JniDistributorLink::selectedDistributor()
{
    JNIEnv *env = Jni::environment();
    if (!env)
        return QString(); // no Java VM in this process: as if the class were missing
    const Jni::LocalRef<jobject> context = Jni::applicationContext(env);
    return Jni::Object::callStaticStringMethod(selectDistributorClass, selectDistributorMethod,
                                               selectDistributorSignature, context.get());
}

void JniDistributorLink::attach(const QString &name)
{
    JNIEnv *env = Jni::environment();
    if (!env || name.isEmpty()) {
        distributor = Jni::Object();
        return;
    }
    const Jni::LocalRef<jobject> context = Jni::applicationContext(env);
    const Jni::LocalRef<jstring> javaName = Jni::fromString(env, name);
    if (!javaName) {
        env->ExceptionClear();
        distributor = Jni::Object();
        return;
    }
    jvalue arguments[2];
    arguments[0].l = javaName.get();
    arguments[1].l = context.get();
    distributor = Jni::Object(distributorClass, constructorSignature, arguments);
    // The Java side names the connector to the application's own code when
    // its process has no connector (its hook).
    if (distributor.isValid())
        distributor.callVoidMethod(setServiceMethod, setServiceSignature, {serviceName});
}

bool JniDistributorLink::isAttached() const
{
    return distributor.isValid();
}

void JniDistributorLink::startRegistration(const QString &token, const QString &description,
                                       const QString &vapidPublicKey)
{
    // All are Java strings, so a swapped order would still match the signature and go unnoticed.
    distributor.callVoidMethod(registerMethod, registerSignature,
                               {token, description, vapidPublicKey});
}

void JniDistributorLink::startUnregistration(const QString &token)
{
    distributor.callVoidMethod(unregisterMethod, unregisterSignature, {token});
}

void JniDistributorLink::acknowledgeMessage(const QString &token, const QString &messageId)
{
    // Token first, then message id; here too the signature cannot tell them apart.
    distributor.callVoidMethod(acknowledgeMethod, acknowledgeSignature, {token, messageId});
}

} // namespace Corvane
