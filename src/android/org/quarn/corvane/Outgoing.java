// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane;

import android.app.PendingIntent;
import android.content.Context;
import android.content.Intent;
import android.os.Build;
import android.util.Log;

/** The three requests of the protocol, each sent to the distributor's package only. */
final class Outgoing {
    private Outgoing() {
    }

    static void register(Context app, String distributor, String token, String description, String vapid) {
        Intent intent = new Intent(Protocol.REGISTER).putExtra(Protocol.EXTRA_TOKEN, token);
        // A distributor ignores a request with an extra out of its bounds, so
        // one that is not set is left out rather than sent empty.
        if (!vapid.isEmpty())
            intent.putExtra(Protocol.EXTRA_VAPID, vapid);
        String message = Utf8.cut(description, Protocol.MAX_DESCRIPTION_BYTES);
        if (!message.isEmpty())
            intent.putExtra(Protocol.EXTRA_MESSAGE, message);
        sendIdentified(app, distributor, intent);
    }

    static void unregister(Context app, String distributor, String token) {
        sendIdentified(app, distributor, new Intent(Protocol.UNREGISTER).putExtra(Protocol.EXTRA_TOKEN, token));
    }

    static void acknowledge(Context app, String distributor, String token, String id) {
        Intent intent = new Intent(Protocol.MESSAGE_ACK).putExtra(Protocol.EXTRA_TOKEN, token)
                .putExtra(Protocol.EXTRA_ID, id).setPackage(distributor);
        send(app, intent, false);
    }

    /**
     * With the application's identity: from API level 34 the distributor reads
     * the sender of a broadcast sent with shared identity; below it, the
     * creator of the immutable PendingIntent in "pi", which the system fills
     * in. "pi" goes on newer devices too, for distributors that only read it.
     */
    private static void sendIdentified(Context app, String distributor, Intent intent) {
        intent.setPackage(distributor);
        intent.putExtra(Protocol.EXTRA_PI, PendingIntent.getBroadcast(app, 0,
                new Intent().setPackage(Protocol.DUMMY_APP), PendingIntent.FLAG_IMMUTABLE));
        send(app, intent, true);
    }

    private static void send(Context app, Intent intent, boolean identified) {
        // A distributor that was never launched, or was force-stopped, gets
        // no broadcast without this flag; it is the one the request is for.
        intent.addFlags(Intent.FLAG_INCLUDE_STOPPED_PACKAGES);
        try {
            if (identified && Build.VERSION.SDK_INT >= 34)
                Api34.sendBroadcastSharingIdentity(app, intent);
            else
                app.sendBroadcast(intent);
        } catch (RuntimeException e) {
            Log.w(Protocol.TAG, "Cannot send " + Protocol.shortName(intent.getAction()) + " to " + intent.getPackage(), e);
        }
    }
}
