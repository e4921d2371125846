// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.testing.device;

import android.app.ForegroundServiceStartNotAllowedException;
import android.app.Service;
import android.content.ComponentName;
import android.content.Context;
import android.content.ContextWrapper;
import android.content.Intent;
import android.os.Build;

import java.lang.reflect.Method;
import java.util.HashMap;
import java.util.HashSet;
import java.util.Map;
import java.util.Set;

/**
 * What Android and Qt for Android let an application's process do while no
 * activity of it is in front, on the simulated device:
 *
 * - Qt's main() runs only once an activity or a service of the application
 *   started in the process; a broadcast that starts the process starts only
 *   the receiver (qtMainRuns).
 * - Qt blocks its event loop while the application is in the background,
 *   unless its manifest sets android.app.background_running (qtLoopRuns).
 * - A foreground service may be started from the background only from API
 *   level 31 on where an exemption holds; the one modelled is the
 *   distributor's RAISE_TO_FOREGROUND binding, while it lasts.
 * - A process whose last component ended (no broadcast held, no activity in
 *   front, no service started, no binding) is cached, and frozen once it
 *   stayed cached for 10 s of the device's time (passTime), as from
 *   Android 14: nothing of it runs, and what it sends waits until it thaws,
 *   when a component of it becomes active again.
 */
final class BackgroundRules {
    static final String BACKGROUND_RUNNING = "android.app.background_running";

    private final Device device;
    private final Set<App> foreground = new HashSet<>();
    private final Set<App> raised = new HashSet<>();
    private final Set<App> qtMain = new HashSet<>();
    private final Map<App, Integer> startIds = new HashMap<>();
    private final Map<App, Long> cachedFor = new HashMap<>();
    private final Set<App> frozen = new HashSet<>();
    private final Map<App, java.util.List<Runnable>> heldSends = new HashMap<>();
    static final long FREEZE_AFTER_MS = 10000;

    BackgroundRules(Device device) {
        this.device = device;
    }

    void setForeground(App app, boolean inFront) {
        synchronized (this) {
            if (inFront) {
                foreground.add(app);
                qtMain.add(app); // its activity started Qt
            } else {
                foreground.remove(app);
            }
        }
        if (inFront)
            thaw(app);
    }

    void setRaised(App app, boolean bound) {
        synchronized (this) {
            if (bound)
                raised.add(app);
            else
                raised.remove(app);
        }
        if (bound)
            thaw(app);
    }

    /** The device's time passes: processes cached long enough are frozen. */
    synchronized void passTime(long ms) {
        for (App app : device.apps()) {
            if (!isCached(app)) {
                cachedFor.remove(app);
                continue;
            }
            long cached = cachedFor.merge(app, ms, Long::sum);
            if (cached >= FREEZE_AFTER_MS)
                frozen.add(app);
        }
    }

    synchronized boolean isFrozen(App app) {
        return frozen.contains(app);
    }

    /** Whether a send of the process must wait for it to thaw; the send is kept then. */
    synchronized boolean holdIfFrozen(App app, Runnable send) {
        if (!frozen.contains(app))
            return false;
        heldSends.computeIfAbsent(app, a -> new java.util.ArrayList<>()).add(send);
        return true;
    }

    /** A component of the process becomes active: it runs again, and what it sent goes out. */
    void thaw(App app) {
        java.util.List<Runnable> held;
        synchronized (this) {
            cachedFor.remove(app);
            if (!frozen.remove(app))
                return;
            held = heldSends.remove(app);
        }
        if (held != null) {
            for (Runnable send : held)
                send.run();
        }
    }

    private boolean isCached(App app) {
        return app.isRunning() && device.openBroadcasts(app.packageName) == 0 && !foreground.contains(app)
                && !raised.contains(app) && !startIds.containsKey(app);
    }

    synchronized boolean qtMainRuns(App app) {
        return app.isRunning() && qtMain.contains(app);
    }

    synchronized boolean qtLoopRuns(App app) {
        return qtMainRuns(app) && !frozen.contains(app)
                && (foreground.contains(app) || "true".equals(app.metaData(BACKGROUND_RUNNING)));
    }

    /** The process ended: nothing of Qt runs in it any more. */
    synchronized void processEnded(App app) {
        qtMain.remove(app);
        foreground.remove(app);
        startIds.remove(app);
        cachedFor.remove(app);
        frozen.remove(app);
        heldSends.remove(app);
    }

    ComponentName startService(App caller, Intent intent, boolean inForeground) {
        ComponentName component = intent.getComponent();
        App app = component == null ? null : device.app(component.getPackageName());
        Component service = null;
        if (app != null) {
            for (Component declared : app.services) {
                if (declared.className.equals(component.getClassName()))
                    service = declared;
            }
        }
        if (service == null || (app != caller && !service.exported))
            return null; // the platform returns null for a service it cannot find
        synchronized (this) {
            if (inForeground && Build.VERSION.SDK_INT >= 31 && !foreground.contains(caller) && !raised.contains(caller))
                throw new ForegroundServiceStartNotAllowedException("startForegroundService() not allowed due to "
                        + "mAllowStartForeground false: service " + component.getClassName());
        }
        Component started = service;
        device.post(() -> run(started, intent));
        return component;
    }

    private void run(Component component, Intent intent) {
        Context base = component.app.context();
        int startId;
        synchronized (this) {
            qtMain.add(component.app); // Qt's service starts Qt in the process
            startId = startIds.merge(component.app, 1, Integer::sum);
        }
        Service service = Hidden.make(Device.loadComponentClass(component.className, Service.class));
        try {
            Method attach = ContextWrapper.class.getDeclaredMethod("attachBaseContext", Context.class);
            attach.setAccessible(true);
            attach.invoke(service, base);
        } catch (ReflectiveOperationException e) {
            throw new IllegalStateException(e);
        }
        service.onCreate();
        service.onStartCommand(intent, 0, startId);
    }
}
