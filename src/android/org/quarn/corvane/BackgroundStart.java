// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane;

import android.content.Context;
import android.content.Intent;
import android.content.pm.ApplicationInfo;
import android.content.pm.PackageManager;
import android.os.Build;
import android.os.Bundle;
import android.util.Log;

/**
 * What runs the application's code for an event that no connector of the
 * process can take, as the application's manifest names it in its
 * application element:
 *
 * - org.quarn.corvane.SERVICE: a service of the application (a Qt service,
 *   whose main() builds the connectors headless; they register, and are
 *   handed what was kept). Started as a foreground service: from API level
 *   31 Android allows that from the background only under exemptions, one
 *   of which is the distributor's RAISE_TO_FOREGROUND binding that comes
 *   with a message. The service must call startForeground soon, of a type
 *   the platform allows for this (shortService from API level 34).
 * - org.quarn.corvane.HOOK: a PushHook, called off the main thread.
 */
final class BackgroundStart {
    static final String SERVICE = "org.quarn.corvane.SERVICE";
    static final String HOOK = "org.quarn.corvane.HOOK";
    /** The action of the intent that starts the service. */
    static final String ACTION = "org.quarn.corvane.PUSH_EVENT";

    private BackgroundStart() {
    }

    /** Starts the named service, if any; false when it cannot be started now (the event stays kept). */
    static boolean startService(Context app) {
        String service = metaData(app, SERVICE);
        if (service == null)
            return false;
        Intent intent = new Intent(ACTION).setClassName(app.getPackageName(), service);
        try {
            if ((Build.VERSION.SDK_INT >= 26 ? Api26.startForegroundService(app, intent) : app.startService(intent)) != null)
                return true;
            Log.w(Protocol.TAG, "The service " + service + " named in the manifest is not declared there");
        } catch (IllegalStateException | SecurityException e) {
            // ForegroundServiceStartNotAllowedException (API level 31) is an IllegalStateException.
            Log.w(Protocol.TAG, "Cannot start " + service + " for a push event now: " + e.getClass().getSimpleName());
        }
        return false;
    }

    /** The hook the manifest names, made anew; null for none, or one that cannot be made (one warning). */
    static PushHook hook(Context app) {
        String name = metaData(app, HOOK);
        if (name == null)
            return null;
        try {
            return Class.forName(name).asSubclass(PushHook.class).getDeclaredConstructor().newInstance();
        } catch (ReflectiveOperationException | ClassCastException | LinkageError e) {
            Log.w(Protocol.TAG, "Cannot make the push hook " + name + ": " + e.getClass().getSimpleName());
            return null;
        }
    }

    /** Calls the hook, whatever it throws; whether it took the event. */
    static boolean call(PushHook hook, Context app, String serviceName, PushEvent event) {
        try {
            return hook.onPushEvent(app, serviceName, event);
        } catch (RuntimeException | LinkageError e) {
            Log.w(Protocol.TAG, "The push hook failed: " + e.getClass().getName());
            return false;
        }
    }

    @SuppressWarnings("deprecation") // the flags overload of API level 33 takes the same flag
    private static String metaData(Context app, String name) {
        try {
            ApplicationInfo info = app.getPackageManager().getApplicationInfo(app.getPackageName(),
                    PackageManager.GET_META_DATA);
            Bundle metaData = info.metaData;
            String value = metaData == null ? null : metaData.getString(name);
            return value == null || value.isEmpty() ? null : value;
        } catch (PackageManager.NameNotFoundException | RuntimeException e) {
            return null;
        }
    }
}
