// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.testing.device;

import android.app.BroadcastOptions;
import android.content.BroadcastReceiver;
import android.content.ComponentName;
import android.content.Context;
import android.content.Intent;
import android.content.IntentFilter;
import android.content.SharedPreferences;
import android.content.pm.PackageManager;
import android.os.Build;
import android.os.Bundle;

import java.io.File;
import java.util.HashMap;
import java.util.Map;

/** The application context of one run of an app's process. */
final class AppContext extends Context {
    final App app;
    private final Map<String, FilePreferences> preferences = new HashMap<>();
    /**
     * The process died (App.kill): one JVM plays every process, so its code
     * may still run, but what it sends goes nowhere and what it writes does
     * not reach the disk.
     */
    private boolean dead;

    AppContext(App app) {
        this.app = app;
    }

    synchronized void die() {
        dead = true;
        for (FilePreferences opened : preferences.values())
            opened.setFailCommits(true);
    }

    private synchronized boolean isDead() {
        return dead;
    }

    private void send(Intent intent, boolean shareIdentity) {
        if (isDead()) {
            app.device.sentFromDeadProcess(app, intent);
            return;
        }
        Intent copy = new Intent(intent);
        if (!app.device.backgroundRules.holdIfFrozen(app, () -> send(copy, shareIdentity)))
            app.device.broadcast(app, intent, shareIdentity);
    }

    @Override
    public void sendBroadcast(Intent intent) {
        send(intent, false);
    }

    @Override
    public void sendBroadcast(Intent intent, String receiverPermission) {
        if (receiverPermission != null)
            throw new UnsupportedOperationException("The simulated device has no permissions");
        send(intent, false);
    }

    @Override
    public void sendBroadcast(Intent intent, String receiverPermission, Bundle options) {
        if (Build.VERSION.SDK_INT < 34)
            throw new NoSuchMethodError("Context.sendBroadcast(Intent, String, Bundle) needs API level 34");
        if (receiverPermission != null)
            throw new UnsupportedOperationException("The simulated device has no permissions");
        send(intent, BroadcastOptions.fromBundle(options).isShareIdentityEnabled());
    }

    @Override
    public String getPackageName() {
        return app.packageName;
    }

    @Override
    public PackageManager getPackageManager() {
        return new DevicePackageManager(app.device, app);
    }

    @Override
    public Context getApplicationContext() {
        return this;
    }

    @Override
    public SharedPreferences getSharedPreferences(String name, int mode) {
        if (mode != MODE_PRIVATE)
            throw new IllegalArgumentException("Only MODE_PRIVATE exists since API level 24");
        return preferences(name);
    }

    synchronized FilePreferences preferences(String name) {
        FilePreferences opened = preferences.get(name);
        if (opened == null) {
            opened = new FilePreferences(new File(app.dataDirectory(), name + ".prefs"));
            opened.setFailCommits(dead || app.device.failsCommits(app.packageName));
            preferences.put(name, opened);
        }
        return opened;
    }

    synchronized void setFailCommits(boolean fail) {
        for (FilePreferences opened : preferences.values())
            opened.setFailCommits(fail || dead);
    }

    @Override
    public void startActivity(Intent intent) {
        if ((intent.getFlags() & Intent.FLAG_ACTIVITY_NEW_TASK) == 0)
            throw new RuntimeException("Calling startActivity() from outside of an Activity context requires the "
                    + "FLAG_ACTIVITY_NEW_TASK flag.");
        app.device.startActivity(app, null, intent, -1);
    }

    @Override
    public ComponentName startService(Intent service) {
        return app.device.backgroundRules.startService(app, service, false);
    }

    @Override
    public ComponentName startForegroundService(Intent service) {
        if (Build.VERSION.SDK_INT < 26)
            throw new NoSuchMethodError("Context.startForegroundService(Intent) needs API level 26");
        return app.device.backgroundRules.startService(app, service, true);
    }

    @Override
    public Intent registerReceiver(BroadcastReceiver receiver, IntentFilter filter) {
        throw new UnsupportedOperationException("The simulated device has manifest receivers only");
    }

    @Override
    public Intent registerReceiver(BroadcastReceiver receiver, IntentFilter filter, int flags) {
        throw new UnsupportedOperationException("The simulated device has manifest receivers only");
    }

    @Override
    public String toString() {
        return "process of " + app.packageName;
    }
}
