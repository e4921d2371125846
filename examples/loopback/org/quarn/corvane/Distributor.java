// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane;

import android.content.Context;

import org.quarn.corvane.loopback.LoopbackService;

/**
 * What libcorvane calls to reach a distributor. On a desktop there is one
 * distributor, the loopback push service of this process; it answers every
 * call later, from a thread of its own, as a distributor app would.
 */
public final class Distributor {
    private final LoopbackService service;

    /** Starts the loopback service on first use and names it. */
    public static String selectDistributor(Context context) {
        LoopbackService.instance();
        return LoopbackService.DISTRIBUTOR_NAME;
    }

    public Distributor(String name, Context context) {
        if (!LoopbackService.DISTRIBUTOR_NAME.equals(name))
            throw new IllegalArgumentException("No distributor named " + name);
        service = LoopbackService.instance();
    }

    /** The description is for a distributor's user interface; the loopback has none. */
    public void register(String token, String description, String vapidPublicKey) {
        service.register(token, vapidPublicKey);
    }

    public void unregister(String token) {
        service.unregister(token);
    }

    public void acknowledge(String token, String messageId) {
        service.acknowledge(token, messageId);
    }
}
