// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane;

import android.content.Context;
import android.util.Log;

/**
 * What libcorvane calls to reach the distributor app: one instance per
 * connector, bound to the distributor's package. Every request goes to that
 * package only, with the application's identity; the answers come back
 * through MessageReceiver.
 */
public final class Distributor {
    private final Context application;
    private final String distributor;
    private String service = "";

    /**
     * The distributor to use: the saved choice when it is still installed,
     * else the only installed distributor (then saved), else "". A saved
     * distributor that is gone is forgotten here, and the registrations made
     * with it end when their connectors register (see DistributorChoice).
     */
    public static String selectDistributor(Context context) {
        if (context == null)
            return "";
        return DistributorChoice.inUse(Registrations.application(context));
    }

    public Distributor(String name, Context context) {
        if (context == null)
            throw new IllegalArgumentException("A distributor needs the application context");
        if (name == null || name.isEmpty())
            throw new IllegalArgumentException("A distributor needs a package name");
        application = Registrations.application(context);
        if (!DistributorChoice.isDistributor(application, name))
            throw new IllegalArgumentException(name + " is no installed UnifiedPush distributor");
        distributor = name;
    }

    /** The connector's service name, which a PushHook is told; the library sets it before it registers. */
    public void setService(String serviceName) {
        service = serviceName == null ? "" : serviceName;
    }

    public void register(String token, String description, String vapidPublicKey) {
        if (isMissing(token, "register"))
            return;
        String vapid = vapidPublicKey == null ? "" : vapidPublicKey;
        // A distributor ignores a REGISTER whose key breaks the protocol's
        // form, and the registration would wait for an answer that never
        // comes: it fails here, at once, instead.
        if (!vapid.isEmpty() && !isVapidKey(vapid)) {
            Log.w(Protocol.TAG, "Not registering: the VAPID key is no P-256 public key in 87 characters of base64url");
            Relay.post(() -> MessageReceiver.registrationFailed(token, Protocol.INVALID_VAPID_KEY));
            return;
        }
        Registrations.of(application).register(distributor, token, description == null ? "" : description, vapid,
                service);
    }

    /** An uncompressed P-256 point (65 bytes, 0x04 first) in unpadded base64url. */
    static boolean isVapidKey(String key) {
        if (key.length() != 87)
            return false;
        for (int i = 0; i < key.length(); ++i) {
            char c = key.charAt(i);
            if (!(c >= 'A' && c <= 'Z' || c >= 'a' && c <= 'z' || c >= '0' && c <= '9' || c == '-' || c == '_'))
                return false;
        }
        byte[] point = Base64.decode(key.replace('-', '+').replace('_', '/') + "=");
        return point != null && point.length == 65 && point[0] == 4;
    }

    public void unregister(String token) {
        if (isMissing(token, "unregister"))
            return;
        Registrations.of(application).unregister(token);
    }

    public void acknowledge(String token, String messageId) {
        if (isMissing(token, "acknowledge") || messageId == null || messageId.isEmpty())
            return;
        Registrations.of(application).acknowledge(token, messageId);
    }

    private static boolean isMissing(String token, String call) {
        if (token != null && !token.isEmpty())
            return false;
        Log.w(Protocol.TAG, "Ignoring " + call + " without a token");
        return true;
    }
}
