// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.loopback;

import android.app.PendingIntent;
import android.content.BroadcastReceiver;
import android.content.Context;
import android.content.Intent;
import android.os.Build;

/**
 * The loopback distributor package's receiver for REGISTER, UNREGISTER and
 * MESSAGE_ACK: it learns the application from its identity (shared from API
 * level 34, the creator of "pi" below it), ties the token to it and relays
 * the request to the demo's loopback distributor.
 */
public final class LoopbackReceiver extends BroadcastReceiver {
    @Override
    @SuppressWarnings("deprecation")
    public void onReceive(Context context, Intent intent) {
        String token = intent.getStringExtra("token");
        if (token == null || token.isEmpty())
            return;
        String action = intent.getAction();
        if (LoopbackDevice.MESSAGE_ACK.equals(action)) {
            String id = intent.getStringExtra("id");
            if (id != null && LoopbackDevice.applicationOf(token) != null)
                LoopbackNatives.acknowledge(token, id);
            return;
        }
        String application = Build.VERSION.SDK_INT >= 34 ? getSentFromPackage() : null;
        if (application == null) {
            PendingIntent pi = intent.getParcelableExtra("pi");
            application = pi == null ? null : pi.getCreatorPackage();
        }
        if (application == null)
            return; // no identity: ignored, as the protocol asks
        if (LoopbackDevice.REGISTER.equals(action)) {
            if (!LoopbackDevice.tie(token, application))
                return; // another application's token
            String vapid = intent.getStringExtra("vapid");
            LoopbackNatives.register(token, vapid == null ? "" : vapid);
        } else if (LoopbackDevice.UNREGISTER.equals(action) && application.equals(LoopbackDevice.applicationOf(token))) {
            LoopbackNatives.unregister(token);
        }
    }
}
