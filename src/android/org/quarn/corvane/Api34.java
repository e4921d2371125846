// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane;

import android.app.BroadcastOptions;
import android.app.PendingIntent;
import android.content.BroadcastReceiver;
import android.content.Context;
import android.content.Intent;

/**
 * The framework members of API level 34 that the Java side uses, called only
 * where Build.VERSION.SDK_INT >= 34 (see Api33).
 */
final class Api34 {
    private Api34() {
    }

    /** With the sender's identity shared, so the distributor can read who sent it. */
    static void sendBroadcastSharingIdentity(Context app, Intent intent) {
        app.sendBroadcast(intent, null, BroadcastOptions.makeBasic().setShareIdentityEnabled(true).toBundle());
    }

    /** Null unless the sender shared its identity. */
    static String sentFromPackage(BroadcastReceiver receiver) {
        return receiver.getSentFromPackage();
    }

    /**
     * The typed getter, from 34 only: on API level 33 it can fail on a
     * PendingIntent that the untyped one reads.
     */
    static PendingIntent pendingIntentExtra(Intent intent, String name) {
        return intent.getParcelableExtra(name, PendingIntent.class);
    }
}
