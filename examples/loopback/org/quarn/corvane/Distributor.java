// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane;

import android.content.Context;

import org.quarn.corvane.loopback.LoopbackNatives;

/**
 * What libcorvane calls to reach a distributor. On a desktop there is one
 * distributor, the loopback one of the program that hosts this VM; every
 * call is relayed to it.
 */
public final class Distributor {
    public static String selectDistributor(Context context) {
        return LoopbackNatives.DISTRIBUTOR_NAME;
    }

    public Distributor(String name, Context context) {
        if (!LoopbackNatives.DISTRIBUTOR_NAME.equals(name))
            throw new IllegalArgumentException("No distributor named " + name);
    }

    /** The description is for a distributor's user interface; the loopback has none. */
    public void register(String token, String description, String vapidPublicKey) {
        LoopbackNatives.register(token, vapidPublicKey == null ? "" : vapidPublicKey);
    }

    public void unregister(String token) {
        LoopbackNatives.unregister(token);
    }

    public void acknowledge(String token, String messageId) {
        LoopbackNatives.acknowledge(token, messageId);
    }
}
