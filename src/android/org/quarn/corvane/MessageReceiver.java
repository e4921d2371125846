// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane;

import android.content.BroadcastReceiver;
import android.content.Context;
import android.content.Intent;
import android.os.Build;
import android.util.Log;

/**
 * The application's receiver for the distributor's broadcasts (NEW_ENDPOINT,
 * REGISTRATION_FAILED, MESSAGE, UNREGISTERED), and the four natives through
 * which libcorvane hears of them: the library binds them at its first
 * connector, or its JNI_OnLoad does when this class loads it (see
 * NativeLibrary).
 *
 * onReceive runs on the application's main thread. It checks the broadcast
 * (see Registrations) and hands what it means to one thread of Corvane's own,
 * which calls the natives in order; the library passes each event on to the
 * thread its connectors live on, and the broadcast is held open until a
 * connector handled it (see Relay).
 */
public class MessageReceiver extends BroadcastReceiver {
    static {
        NativeLibrary.ensureLoaded();
    }

    @Override
    public void onReceive(Context context, Intent intent) {
        // The receiver is exported: any application can send extras this one
        // cannot unparcel (before API level 33 reading any extra of such a
        // broadcast throws), and an exception would end the process.
        try {
            // Only a distributor that shared its identity names itself (API level 34).
            String sentFrom = Build.VERSION.SDK_INT >= 34 ? Api34.sentFromPackage(this) : null;
            Registrations.Handover handover = Registrations.of(context).receive(intent, sentFrom);
            if (handover == null)
                return;
            if (handover.outcome != null)
                Relay.deliver(handover.delivery, handover.outcome, goAsync());
            else
                Relay.post(handover.delivery, goAsync());
        } catch (RuntimeException e) {
            Log.w(Protocol.TAG, "Ignoring a broadcast whose extras cannot be read: " + e.getClass().getName());
        }
    }

    public static native void newEndpoint(String token, String endpoint);

    public static native void registrationFailed(String token, String reason);

    public static native void unregistered(String token);

    public static native void message(String token, byte[] message, String messageId);
}
