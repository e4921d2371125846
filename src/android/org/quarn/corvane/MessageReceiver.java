// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane;

import android.content.BroadcastReceiver;
import android.content.Context;
import android.content.Intent;
import android.os.Build;

/**
 * The application's receiver for the distributor's broadcasts (NEW_ENDPOINT,
 * REGISTRATION_FAILED, MESSAGE, UNREGISTERED), and the four natives through
 * which libcorvane hears of them; its JNI_OnLoad binds them.
 *
 * onReceive runs on the application's main thread. It checks the broadcast
 * (see Registrations) and hands what it means to one thread of Corvane's own,
 * which calls the natives in order; the library passes each event on to the
 * thread its connectors live on.
 */
public class MessageReceiver extends BroadcastReceiver {
    static {
        NativeLibrary.ensureLoaded();
    }

    @Override
    public void onReceive(Context context, Intent intent) {
        // Only a distributor that shared its identity names itself (API level 34).
        String sentFrom = Build.VERSION.SDK_INT >= 34 ? Api34.sentFromPackage(this) : null;
        Runnable delivery = Registrations.of(context).receive(intent, sentFrom);
        if (delivery == null)
            return;
        PendingResult pending = goAsync();
        Relay.post(() -> {
            try {
                delivery.run();
            } finally {
                pending.finish();
            }
        });
    }

    public static native void newEndpoint(String token, String endpoint);

    public static native void registrationFailed(String token, String reason);

    public static native void unregistered(String token);

    public static native void message(String token, byte[] message, String messageId);
}
