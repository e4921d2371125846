// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package android.content;

import android.content.pm.PackageManager;
import android.os.Bundle;
import org.quarn.corvane.standin.Since;

public abstract class Context {
    public static final int MODE_PRIVATE = 0;
    @Since(26)
    public static final int RECEIVER_VISIBLE_TO_INSTANT_APPS = 1;
    @Since(33)
    public static final int RECEIVER_EXPORTED = 2;
    @Since(33)
    public static final int RECEIVER_NOT_EXPORTED = 4;

    public Context() {
    }

    public abstract void sendBroadcast(Intent intent);

    public abstract void sendBroadcast(Intent intent, String receiverPermission);

    /** Not abstract: a context that cannot send with options says so, as the platform's base class does. */
    @Since(34)
    public void sendBroadcast(Intent intent, String receiverPermission, Bundle options) {
        throw new RuntimeException("Not implemented. Must override in a subclass.");
    }

    public abstract String getPackageName();

    public abstract PackageManager getPackageManager();

    public abstract Context getApplicationContext();

    public abstract SharedPreferences getSharedPreferences(String name, int mode);

    public abstract void startActivity(Intent intent);

    public abstract ComponentName startService(Intent service);

    @Since(26)
    public abstract ComponentName startForegroundService(Intent service);

    public abstract Intent registerReceiver(BroadcastReceiver receiver, IntentFilter filter);

    @Since(26)
    public abstract Intent registerReceiver(BroadcastReceiver receiver, IntentFilter filter, int flags);
}
