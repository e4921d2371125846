// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.testing.device;

import android.content.Context;
import android.content.SharedPreferences;

import java.io.File;
import java.util.ArrayList;
import java.util.List;

/**
 * An installed package: its manifest (receivers, activities, services) and
 * its process, which starts when something first needs it (a broadcast
 * cold-starts it) and can be stopped, as Android kills a process; the next
 * start has a new application context and reads its preferences afresh.
 */
public final class App {
    final Device device;
    final String packageName;
    final String label;
    final int uid;
    final List<Component> receivers = new ArrayList<>();
    final List<Component> activities = new ArrayList<>();
    final List<Component> services = new ArrayList<>();
    private final java.util.Map<String, String> metaData = new java.util.HashMap<>();
    private AppContext process;
    private int starts;

    App(Device device, String packageName, String label, int uid) {
        this.device = device;
        this.packageName = packageName;
        this.label = label;
        this.uid = uid;
    }

    /** A manifest receiver (exported) for the given actions. */
    public synchronized App receiver(String className, String... actions) {
        receivers.add(new Component(this, className, true, null, null, actions));
        return this;
    }

    /** An activity whose filter takes the action with data of scheme and host (both null for none). */
    public synchronized App activity(String className, boolean exported, String action, String scheme, String host) {
        activities.add(new Component(this, className, exported, scheme, host,
                action == null ? new String[0] : new String[] {action}));
        return this;
    }

    public synchronized App service(String className, boolean exported, String action) {
        services.add(new Component(this, className, exported, null, null, action));
        return this;
    }

    /** A <meta-data> of the manifest's <application>. */
    public synchronized App metaData(String name, String value) {
        metaData.put(name, value);
        return this;
    }

    synchronized String metaData(String name) {
        return metaData.get(name);
    }

    synchronized java.util.Map<String, String> allMetaData() {
        return new java.util.HashMap<>(metaData);
    }

    public String packageName() {
        return packageName;
    }

    /** The process's application context; starts the process when it is not running. */
    public synchronized Context context() {
        if (process == null) {
            process = new AppContext(this);
            ++starts;
        }
        return process;
    }

    public synchronized boolean isRunning() {
        return process != null;
    }

    /** How often the process started. */
    public synchronized int starts() {
        return starts;
    }

    /** Ends the process; what it committed to its preferences stays. */
    public void stop() {
        synchronized (this) {
            process = null;
        }
        device.backgroundRules.processEnded(this);
    }

    /**
     * The process dies at once, whatever it was doing (the system killed
     * it): the broadcasts it held end, and whatever of its code still runs
     * sends nothing and writes nothing.
     */
    public void kill() {
        AppContext dying;
        synchronized (this) {
            dying = process;
            process = null;
        }
        if (dying != null)
            dying.die();
        device.processDied(this);
    }

    /** The preferences of the running process, or of a new one when none runs. */
    public SharedPreferences preferences(String name) {
        return ((AppContext) context()).preferences(name);
    }

    File dataDirectory() {
        return new File(device.dataDirectory, packageName);
    }
}
