// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane;

import android.content.BroadcastReceiver;
import android.content.Context;
import android.content.Intent;

/**
 * The receiver of an application that ships its own Java side with only the
 * two contract classes (no DistributorChoice, nothing that loads the
 * library): the library must load for it as it always did.
 */
public class MessageReceiver extends BroadcastReceiver {
    @Override
    public void onReceive(Context context, Intent intent) {
    }

    public static native void newEndpoint(String token, String endpoint);

    public static native void registrationFailed(String token, String reason);

    public static native void unregistered(String token);

    public static native void message(String token, byte[] message, String messageId);
}
