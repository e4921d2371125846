// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.testing.device;

import android.app.Activity;
import android.app.Service;
import android.content.ActivityNotFoundException;
import android.content.BroadcastReceiver;
import android.content.Context;
import android.content.ContextWrapper;
import android.content.Intent;
import android.os.Bundle;
import android.os.IBinder;
import android.util.Log;

import java.io.File;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Collection;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import java.util.function.BiConsumer;

/**
 * A simulated Android device for tests on a desktop JVM: installed packages,
 * one main thread that runs every receiver and activity in order, broadcasts
 * delivered to the manifest receivers of the package they name, the sender's
 * identity when it shared it, processes that broadcasts start, and
 * preferences kept in files under a data directory.
 */
public final class Device {
    /** The name of the thread that plays Android's main thread. */
    public static final String MAIN_THREAD = "android-main";

    final File dataDirectory;
    private final Map<String, App> apps = new TreeMap<>();
    private final Map<String, String> defaultActivities = new HashMap<>();
    private final Set<String> failingCommits = new HashSet<>();
    private final ArrayDeque<Runnable> queue = new ArrayDeque<>();
    private final List<String> journal = new ArrayList<>();
    private final List<String> crashes = new ArrayList<>();
    /** The activities started and not finished, oldest first. */
    private final List<ActivityRecord> activities = new ArrayList<>();
    private int busy;
    /** Tasks queued or running on the main thread, a part of busy. */
    private int mainThreadTasks;
    /** The broadcasts each process holds open (goAsync), by how each is finished. */
    private final Map<App, List<Runnable>> openBroadcasts = new HashMap<>();
    private int nextUid = 10000;
    final BackgroundRules backgroundRules = new BackgroundRules(this);
    private final Thread main;

    public Device(String dataDirectory) {
        this.dataDirectory = new File(dataDirectory);
        main = new Thread(this::runMainThread, MAIN_THREAD);
        main.setDaemon(true);
        main.start();
    }

    // Packages

    public synchronized App install(String packageName, String label) {
        if (apps.containsKey(packageName))
            throw new IllegalStateException(packageName + " is installed already");
        App app = new App(this, packageName, label, nextUid++);
        apps.put(packageName, app);
        return app;
    }

    public synchronized void uninstall(String packageName) {
        App app = apps.remove(packageName);
        if (app != null)
            app.stop();
    }

    public synchronized App app(String packageName) {
        return apps.get(packageName);
    }

    synchronized Collection<App> apps() {
        return new ArrayList<>(apps.values());
    }

    /** The user's default for activities that take this data URI (the system chooser otherwise). */
    public synchronized void setDefaultActivity(String uri, String packageName) {
        if (packageName == null)
            defaultActivities.remove(uri);
        else
            defaultActivities.put(uri, packageName);
    }

    /** Makes every commit of the package's preferences fail, as on a full disk. */
    public void setFailCommits(String packageName, boolean fail) {
        App app;
        synchronized (this) {
            if (fail)
                failingCommits.add(packageName);
            else
                failingCommits.remove(packageName);
            app = apps.get(packageName);
        }
        if (app != null && app.isRunning())
            ((AppContext) app.context()).setFailCommits(fail);
    }

    synchronized boolean failsCommits(String packageName) {
        return failingCommits.contains(packageName);
    }

    // What happened

    /** One line per broadcast: "ACTION from -> to", then " received on THREAD" once a receiver ran. */
    public synchronized String[] takeJournal() {
        String[] taken = journal.toArray(new String[0]);
        journal.clear();
        return taken;
    }

    /** What receivers and activities threw; the platform would have killed their process. */
    public synchronized String[] takeCrashes() {
        String[] taken = crashes.toArray(new String[0]);
        crashes.clear();
        return taken;
    }

    /** The preferences' disk writes made on the main thread or inside a lock of Corvane's, since the last call. */
    public static String[] takeDiskWriteViolations() {
        return DiskWrites.take();
    }

    /** The lines android.util.Log took since the last call. */
    public static String[] takeLog() {
        return (String[]) Hidden.call(Log.class, "takeLines", new Class<?>[0]);
    }

    /**
     * Waits until the main thread has nothing left to run and every receiver
     * has finished its broadcast (one that called goAsync() finishes later).
     */
    public void awaitIdle() throws InterruptedException {
        awaitNone(() -> busy, "The device did not become idle within 10 s");
    }

    private synchronized void awaitNone(java.util.function.IntSupplier count, String failure)
            throws InterruptedException {
        long deadline = System.currentTimeMillis() + 10000;
        while (count.getAsInt() > 0) {
            long left = deadline - System.currentTimeMillis();
            if (left <= 0)
                throw new IllegalStateException(failure);
            wait(left);
        }
    }

    /** Whether the main thread has nothing left to run and every broadcast is finished. */
    public synchronized boolean isIdle() {
        return busy == 0;
    }

    /**
     * Waits until the main thread has nothing left to run: every receiver
     * ran, though one that called goAsync() may still hold its broadcast.
     */
    public void awaitMainThread() throws InterruptedException {
        awaitNone(() -> mainThreadTasks, "The main thread did not finish its work within 10 s");
    }

    /** How many broadcasts the package's running process holds open. */
    public synchronized int openBroadcasts(String packageName) {
        List<Runnable> open = openBroadcasts.get(apps.get(packageName));
        return open == null ? 0 : open.size();
    }

    /** Waits until every receiver ran and the package's process holds no broadcast open. */
    public void awaitBroadcastsEnded(String packageName) throws InterruptedException {
        awaitMainThread();
        awaitNone(() -> openBroadcasts(packageName), "A broadcast stayed open for 10 s");
    }

    /** What the code of a dead process still tries to send goes nowhere; the journal notes it. */
    synchronized void sentFromDeadProcess(App sender, Intent intent) {
        journal.add(intent.getAction() + " from " + sender.packageName + " -> " + intent.getPackage()
                + " (the sender's process is dead)");
    }

    /** The device's time passes (see BackgroundRules): cached processes freeze after 10 s. */
    public void passTime(long ms) {
        backgroundRules.passTime(ms);
    }

    public boolean isFrozen(String packageName) {
        App app = app(packageName);
        return app != null && backgroundRules.isFrozen(app);
    }

    /** Whether Qt's main() runs in the package's process: an activity or service of it started Qt. */
    public boolean qtMainRuns(String packageName) {
        App app = app(packageName);
        return app != null && backgroundRules.qtMainRuns(app);
    }

    /** Whether Qt's event loop runs there: in front, or with android.app.background_running. */
    public boolean qtLoopRuns(String packageName) {
        App app = app(packageName);
        return app != null && backgroundRules.qtLoopRuns(app);
    }

    /** An activity of the package is in front (true) or went to the background. */
    public void setForeground(String packageName, boolean inFront) {
        backgroundRules.setForeground(app(packageName), inFront);
    }

    /**
     * A distributor binds the package's RAISE_TO_FOREGROUND service (true)
     * or lets it go: while bound, the package may start foreground services.
     */
    public boolean raise(String callerPackage, String packageName, boolean bound) throws InterruptedException {
        App app = app(packageName);
        if (app == null)
            return false;
        if (bound && bindService(callerPackage, packageName, "org.unifiedpush.android.connector.RAISE_TO_FOREGROUND") == null)
            return false;
        backgroundRules.setRaised(app, bound);
        return true;
    }

    /** A process dies: the broadcasts it held end with it. */
    void processDied(App app) {
        backgroundRules.processEnded(app);
        List<Runnable> open;
        synchronized (this) {
            open = openBroadcasts.remove(app);
        }
        if (open != null) {
            for (Runnable finish : open)
                finish.run();
        }
    }

    // The system's side of broadcasts, activities and services

    /** The intent as a broadcast whose extras throw when the receiver reads them. */
    public static Intent withUnreadableExtras(Intent intent) {
        return new UnreadableIntent(intent);
    }

    void broadcast(App sender, Intent sent, boolean shareIdentity) {
        Intent intent = (Intent) sent.clone();
        String target = intent.getPackage();
        String sentLine = intent.getAction() + " from " + sender.packageName + " -> " + target;
        List<Component> receivers = new ArrayList<>();
        synchronized (this) {
            App app = target == null ? null : apps.get(target);
            boolean stopped = app != null && app.isStopped()
                    && (intent.getFlags() & Intent.FLAG_INCLUDE_STOPPED_PACKAGES) == 0;
            String line = sentLine + (stopped ? " (stopped)" : "");
            if (app != null && !stopped) {
                for (Component receiver : app.receivers) {
                    if (receiver.actions.contains(intent.getAction()) && (receiver.exported || app == sender))
                        receivers.add(receiver);
                }
            }
            // Manifest receivers get no implicit broadcasts (API level 26).
            journal.add(line + (receivers.isEmpty() ? " (no receiver)" : ""));
        }
        String line = sentLine;
        String sentFrom = shareIdentity ? sender.packageName : null;
        int sentFromUid = shareIdentity ? sender.uid : -1;
        for (Component receiver : receivers) {
            synchronized (this) {
                ++busy; // until the receiver finished the broadcast
            }
            post(() -> deliver(receiver, intent, sentFrom, sentFromUid, line));
        }
    }

    private void deliver(Component component, Intent intent, String sentFrom, int sentFromUid, String line) {
        boolean[] finished = {false};
        App app = component.app;
        Runnable[] self = {null};
        Runnable done = () -> {
            synchronized (this) {
                // Once: a process that died finished what it held already.
                if (finished[0])
                    return;
                finished[0] = true;
                List<Runnable> open = openBroadcasts.get(app);
                if (open != null)
                    open.remove(self[0]);
                --busy;
                notifyAll();
            }
        };
        self[0] = done;
        synchronized (this) {
            openBroadcasts.computeIfAbsent(app, a -> new ArrayList<>()).add(done);
        }
        try {
            if (app(component.app.packageName) != component.app) {
                done.run(); // uninstalled meanwhile
                return;
            }
            Context process = component.app.context();
            backgroundRules.thaw(component.app); // a broadcast to a frozen process thaws it
            BroadcastReceiver receiver = Hidden.make(loadClass(component.className, BroadcastReceiver.class));
            synchronized (this) {
                journal.add(line + " received on " + Thread.currentThread().getName());
            }
            Hidden.call(BroadcastReceiver.class, "deliver",
                    new Class<?>[] {BroadcastReceiver.class, Context.class, Intent.class, String.class, int.class,
                            Runnable.class},
                    receiver, new ContextWrapper(process), intent, sentFrom, sentFromUid, done);
        } catch (RuntimeException | LinkageError e) {
            crash(component.app, e);
            synchronized (this) {
                if (!finished[0])
                    done.run();
            }
        }
    }

    /** requestCode below 0: a plain start, whose result goes nowhere. */
    void startActivity(App callerApp, ActivityRecord caller, Intent intent, int requestCode) {
        if (caller == null && !mayStartFromOutsideAnActivity(callerApp)) {
            // Android says nothing to the caller; it only logs.
            synchronized (this) {
                journal.add("Background activity start blocked: " + intent.getComponent() + " from "
                        + callerApp.packageName);
            }
            return;
        }
        Component target = resolveActivity(callerApp, intent);
        if (target == null) {
            // The chooser, closed without a choice.
            if (caller != null && requestCode >= 0)
                post(() -> deliverResult(caller, requestCode, Activity.RESULT_CANCELED, null));
            return;
        }
        String callingPackage = requestCode >= 0 ? callerApp.packageName : null;
        ActivityRecord record = new ActivityRecord(target, new Intent(intent), callingPackage,
                requestCode >= 0 ? caller : null, requestCode);
        post(() -> launch(record, null));
    }

    private synchronized Component resolveActivity(App callerApp, Intent intent) {
        if (intent.getComponent() != null) {
            App app = apps.get(intent.getComponent().getPackageName());
            if (app != null) {
                for (Component activity : app.activities) {
                    if (activity.className.equals(intent.getComponent().getClassName())) {
                        if (!activity.exported && app != callerApp)
                            throw new SecurityException("Permission Denial: " + activity.className + " is not exported");
                        return activity;
                    }
                }
            }
            throw new ActivityNotFoundException("Unable to find explicit activity class "
                    + intent.getComponent().getClassName() + "; have you declared this activity in your AndroidManifest.xml?");
        }
        List<Component> candidates = new ArrayList<>();
        for (App app : apps.values()) {
            for (Component activity : app.activities) {
                if ((activity.exported || app == callerApp) && activity.matches(intent))
                    candidates.add(activity);
            }
        }
        if (candidates.isEmpty())
            throw new ActivityNotFoundException("No Activity found to handle Intent { act=" + intent.getAction()
                    + " dat=" + intent.getData() + " }");
        if (candidates.size() == 1)
            return candidates.get(0);
        String chosen = intent.getData() == null ? null : defaultActivities.get(intent.getData().toString());
        for (Component candidate : candidates) {
            if (candidate.app.packageName.equals(chosen))
                return candidate;
        }
        return null;
    }

    private void launch(ActivityRecord record, Bundle savedInstanceState) {
        Component component = record.component;
        try {
            Context base = component.app.context();
            Activity activity = Hidden.make(loadClass(component.className, Activity.class));
            BiConsumer<Intent, Integer> starter =
                    (started, code) -> startActivity(component.app, record, started, code);
            Runnable finisher = () -> {
                synchronized (this) {
                    if (record.replacing)
                        return;
                    activities.remove(record);
                }
                if (record.caller != null) {
                    int resultCode = (Integer) Hidden.call(Activity.class, "resultCode", new Class<?>[] {Activity.class}, activity);
                    Intent data = (Intent) Hidden.call(Activity.class, "resultData", new Class<?>[] {Activity.class}, activity);
                    post(() -> deliverResult(record.caller, record.requestCode, resultCode, data));
                }
            };
            Hidden.call(Activity.class, "attach",
                    new Class<?>[] {Activity.class, Context.class, Intent.class, String.class, BiConsumer.class,
                            Runnable.class},
                    activity, base, record.intent, record.callingPackage, starter, finisher);
            synchronized (this) {
                record.instance = activity;
                if (!activities.contains(record))
                    activities.add(record);
            }
            Hidden.call(Activity.class, "create", new Class<?>[] {Activity.class, Bundle.class}, activity,
                    savedInstanceState);
        } catch (RuntimeException | LinkageError e) {
            crash(component.app, e);
        }
    }

    /** A visible window, or an activity of the package that runs (a simplification of Android's list). */
    private synchronized boolean mayStartFromOutsideAnActivity(App app) {
        if (app.isVisible())
            return true;
        for (ActivityRecord record : activities) {
            if (record.component.app == app)
                return true;
        }
        return false;
    }

    /**
     * Re-creates the package's running activities, as a rotation does: each
     * saves its state, a new instance is created with it, and the results
     * its old instance waited for go to the new one.
     */
    public void recreateActivities(String packageName) throws InterruptedException {
        post(() -> {
            List<ActivityRecord> running;
            synchronized (this) {
                running = new ArrayList<>(activities);
            }
            for (ActivityRecord record : running) {
                if (!record.component.app.packageName.equals(packageName) || record.instance == null)
                    continue;
                Activity old = record.instance;
                Bundle state = (Bundle) Hidden.call(Activity.class, "saveState", new Class<?>[] {Activity.class}, old);
                synchronized (this) {
                    record.replacing = true;
                }
                old.finish(); // destroyed; its finisher delivers nothing
                synchronized (this) {
                    record.replacing = false;
                }
                launch(record, state);
            }
        });
        awaitIdle();
    }

    /** Runs the task on the main thread, after what is queued there. */
    public void runOnMainThread(Runnable task) {
        post(task);
    }

    private void deliverResult(ActivityRecord caller, int requestCode, int resultCode, Intent data) {
        Activity instance;
        synchronized (this) {
            instance = caller.instance;
        }
        try {
            Hidden.call(Activity.class, "deliverResult", new Class<?>[] {Activity.class, int.class, int.class, Intent.class},
                    instance, requestCode, resultCode, data);
        } catch (RuntimeException | LinkageError e) {
            synchronized (this) {
                crashes.add(instance.getClass().getName() + ": " + e);
            }
        }
    }

    /** Binds the service of the package that takes the action, as the caller would; the binder, or null. */
    public IBinder bindService(String callerPackage, String packageName, String action) throws InterruptedException {
        App app = app(packageName);
        Component found = null;
        if (app != null) {
            for (Component service : app.services) {
                if (service.actions.contains(action) && (service.exported || packageName.equals(callerPackage)))
                    found = service;
            }
        }
        if (found == null)
            return null;
        Component service = found;
        IBinder[] binder = {null};
        post(() -> {
            Service made = Hidden.make(loadClass(service.className, Service.class));
            try {
                java.lang.reflect.Method attach = android.content.ContextWrapper.class.getDeclaredMethod("attachBaseContext", Context.class);
                attach.setAccessible(true);
                attach.invoke(made, service.app.context());
            } catch (ReflectiveOperationException e) {
                throw new IllegalStateException(e);
            }
            made.onCreate();
            binder[0] = made.onBind(new Intent(action).setPackage(packageName));
        });
        awaitIdle();
        return binder[0];
    }

    private void crash(App app, Throwable e) {
        synchronized (this) {
            crashes.add(app.packageName + ": " + e);
        }
        e.printStackTrace();
        app.stop();
    }

    static <T> Class<? extends T> loadComponentClass(String name, Class<T> base) {
        return loadClass(name, base);
    }

    private static <T> Class<? extends T> loadClass(String name, Class<T> base) {
        try {
            return Class.forName(name, true, Device.class.getClassLoader()).asSubclass(base);
        } catch (ClassNotFoundException e) {
            throw new IllegalStateException("No class " + name, e);
        }
    }

    // The main thread

    void post(Runnable task) {
        synchronized (this) {
            ++busy;
            ++mainThreadTasks;
            queue.addLast(task);
            notifyAll();
        }
    }

    private void runMainThread() {
        while (true) {
            Runnable task;
            synchronized (this) {
                while (queue.isEmpty()) {
                    try {
                        wait();
                    } catch (InterruptedException e) {
                        return;
                    }
                }
                task = queue.removeFirst();
            }
            try {
                task.run();
            } catch (RuntimeException | LinkageError e) {
                synchronized (this) {
                    crashes.add("main thread: " + e);
                }
                e.printStackTrace();
            } finally {
                synchronized (this) {
                    --busy;
                    --mainThreadTasks;
                    notifyAll();
                }
            }
        }
    }
}
