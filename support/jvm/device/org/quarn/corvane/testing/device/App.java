// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.testing.device;

import android.content.Context;
import android.content.SharedPreferences;
import android.os.Build;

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
    private boolean stopped;
    private boolean visible;
    /** The intents of the manifest's <queries>, as actions with the data they carry. */
    private final List<Component> queries = new ArrayList<>();

    App(Device device, String packageName, String label, int uid) {
        this.device = device;
        this.packageName = packageName;
        this.label = label;
        this.uid = uid;
    }

    /** A manifest receiver (exported) for the given actions. */
    public synchronized App receiver(String className, String... actions) {
        return receiver(className, true, actions);
    }

    /** A manifest receiver; one that is not exported gets broadcasts from its own package only. */
    public synchronized App receiver(String className, boolean exported, String... actions) {
        receivers.add(new Component(this, className, exported, null, null, actions));
        return this;
    }

    /** An <intent> of the manifest's <queries>: the action, with data of scheme and host (null for none). */
    public synchronized App queries(String action, String scheme, String host) {
        queries.add(new Component(this, "", false, scheme, host, action));
        return this;
    }

    /** The manifest without <queries>. */
    public synchronized App clearQueries() {
        queries.clear();
        return this;
    }

    /**
     * Package visibility (target API level 30 and later, as every simulated
     * application targets the device's level): itself, and a package with a
     * receiver, activity or service of an action that a <queries> intent names.
     */
    synchronized boolean sees(App other) {
        if (other == this || Build.VERSION.SDK_INT < 30)
            return true;
        List<Component> components = new ArrayList<>();
        synchronized (other) {
            components.addAll(other.receivers);
            components.addAll(other.activities);
            components.addAll(other.services);
        }
        for (Component query : queries) {
            for (Component component : components) {
                if (component.actions.containsAll(query.actions)
                        && java.util.Objects.equals(component.scheme, query.scheme))
                    return true;
            }
        }
        return false;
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

    /**
     * In the stopped state (never launched since installed, or force-stopped),
     * as Android keeps a package: broadcasts reach it only when the sender
     * set Intent.FLAG_INCLUDE_STOPPED_PACKAGES.
     */
    public synchronized App setStopped(boolean stopped) {
        this.stopped = stopped;
        return this;
    }

    synchronized boolean isStopped() {
        return stopped;
    }

    /**
     * Whether a window of the package is visible (for the tests' application:
     * its Qt activity in front). Android 10 and later let a package in the
     * background start no activity from outside an activity.
     */
    public synchronized App setVisible(boolean visible) {
        this.visible = visible;
        return this;
    }

    synchronized boolean isVisible() {
        return visible;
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
