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
        Registrations.of(application).register(distributor, token, description == null ? "" : description,
                vapidPublicKey == null ? "" : vapidPublicKey, service);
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
