// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane;

import android.content.Context;
import android.content.Intent;
import android.content.SharedPreferences;
import android.content.pm.PackageManager;
import android.content.pm.ResolveInfo;
import android.os.Build;
import android.util.Log;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * The user's choice of distributor, for the application's Java code and,
 * through JNI, for C++. A distributor is an installed package with a
 * receiver for org.unifiedpush.android.distributor.REGISTER; the choice is
 * saved in the application's preferences. Every change of the saved choice
 * is reported to the library through the native choiceChanged(distributor,
 * cause), where distributor is the saved choice afterwards ("" for none) and
 * cause one of the CAUSE_ values.
 */
public final class DistributorChoice {
    /** The application selected it (select). */
    public static final String CAUSE_SELECTED = "selected";
    /** The link to the default distributor returned it. */
    public static final String CAUSE_LINKED = "linked";
    /** The link returned no installed distributor; the saved choice is unchanged. */
    public static final String CAUSE_LINK_FAILED = "link-failed";
    /** The saved distributor is no longer installed. */
    public static final String CAUSE_MISSING = "missing";
    /** Nothing was saved and it is the only distributor installed. */
    public static final String CAUSE_ONLY = "only";

    private static final String CHOICE_KEY = "distributor";
    private static final String REGISTER = "org.unifiedpush.android.distributor.REGISTER";

    static {
        NativeLibrary.ensureLoaded();
    }

    private DistributorChoice() {
    }

    /** The package names of the installed distributors, sorted. */
    public static String[] distributors(Context context) {
        List<String> installed = installed(Registrations.application(context));
        return installed.toArray(new String[0]);
    }

    /** The name the distributor shows to users; "" when it is no installed distributor. */
    public static String label(Context context, String distributor) {
        Context app = Registrations.application(context);
        PackageManager packageManager = app.getPackageManager();
        for (ResolveInfo receiver : registerReceivers(app, distributor)) {
            CharSequence label = receiver.loadLabel(packageManager);
            return label == null ? distributor : label.toString();
        }
        return "";
    }

    /** The saved choice, "" for none. */
    public static String saved(Context context) {
        SharedPreferences preferences = preferences(Registrations.application(context));
        try {
            String saved = preferences.getString(CHOICE_KEY, "");
            return saved == null ? "" : saved;
        } catch (ClassCastException e) {
            Log.w(Protocol.TAG, "Ignoring a damaged distributor choice in the preferences");
            return "";
        }
    }

    /** Saves an installed distributor as the choice ("" clears it); false for anything else. */
    public static boolean select(Context context, String distributor) {
        Context app = Registrations.application(context);
        String choice = distributor == null ? "" : distributor;
        if (!choice.isEmpty() && !isDistributor(app, choice)) {
            Log.w(Protocol.TAG, "Not selecting " + choice + ": it is no installed UnifiedPush distributor");
            return false;
        }
        if (!save(app, choice))
            return false;
        report(choice, CAUSE_SELECTED);
        return true;
    }

    /**
     * Asks the system for the default distributor (the deep link
     * unifiedpush://link) from Corvane's LinkActivity, which saves the one it
     * returns when it is installed; the outcome is reported to the library.
     * Android starts activities only for an application in the foreground.
     * False when the activity could not be started.
     */
    public static boolean link(Context context) {
        try {
            context.startActivity(new Intent(context, LinkActivity.class).addFlags(Intent.FLAG_ACTIVITY_NEW_TASK));
            return true;
        } catch (RuntimeException e) {
            Log.w(Protocol.TAG, "Cannot start the link to the default distributor", e);
            return false;
        }
    }

    private static native void choiceChanged(String distributor, String cause);

    static String inUse(Context app) {
        List<String> installed = installed(app);
        String saved = saved(app);
        if (!saved.isEmpty()) {
            if (installed.contains(saved))
                return saved;
            Log.w(Protocol.TAG, "The saved distributor " + saved + " is no longer installed");
            String next = installed.size() == 1 ? installed.get(0) : "";
            save(app, next);
            report(next, CAUSE_MISSING);
            return next;
        }
        if (installed.size() != 1)
            return "";
        save(app, installed.get(0));
        report(installed.get(0), CAUSE_ONLY);
        return installed.get(0);
    }

    /**
     * The outcome of LinkActivity: the creator of the PendingIntent the
     * distributor returned, or null. Taken on the relay thread, as it writes
     * the preferences and LinkActivity runs on the main thread.
     */
    static void linked(Context context, String distributor, String failure) {
        Context app = Registrations.application(context);
        Relay.post(() -> takeLinked(app, distributor, failure));
    }

    private static void takeLinked(Context app, String distributor, String failure) {
        if (distributor == null) {
            Log.w(Protocol.TAG, "The link to the default distributor gave none: " + failure);
        } else if (!isDistributor(app, distributor)) {
            Log.w(Protocol.TAG, "The link returned " + distributor + ", which is no installed UnifiedPush distributor");
        } else if (save(app, distributor)) {
            report(distributor, CAUSE_LINKED);
            return;
        }
        report(saved(app), CAUSE_LINK_FAILED);
    }

    static boolean isDistributor(Context app, String packageName) {
        return !registerReceivers(app, packageName).isEmpty();
    }

    static List<String> installed(Context app) {
        List<String> packages = new ArrayList<>();
        for (ResolveInfo receiver : registerReceivers(app, null)) {
            String packageName = receiver.activityInfo == null ? null : receiver.activityInfo.packageName;
            if (packageName != null && !packages.contains(packageName))
                packages.add(packageName);
        }
        Collections.sort(packages);
        return packages;
    }

    @SuppressWarnings("deprecation")
    private static List<ResolveInfo> registerReceivers(Context app, String packageName) {
        Intent intent = new Intent(REGISTER);
        if (packageName != null)
            intent.setPackage(packageName);
        PackageManager packageManager = app.getPackageManager();
        List<ResolveInfo> found = Build.VERSION.SDK_INT >= 33 ? Api33.queryBroadcastReceivers(packageManager, intent)
                                                              : packageManager.queryBroadcastReceivers(intent, 0);
        return found == null ? Collections.<ResolveInfo>emptyList() : found;
    }

    private static SharedPreferences preferences(Context app) {
        return app.getSharedPreferences(Registrations.PREFERENCES, Context.MODE_PRIVATE);
    }

    private static boolean save(Context app, String choice) {
        if (preferences(app).edit().putString(CHOICE_KEY, choice).commit())
            return true;
        Log.w(Protocol.TAG, "Could not save the distributor choice");
        return false;
    }

    /** Through the relay thread, so the library never hears of it inside one of its own calls. */
    private static void report(String distributor, String cause) {
        Relay.post(() -> {
            try {
                choiceChanged(distributor, cause);
            } catch (UnsatisfiedLinkError e) {
                Log.w(Protocol.TAG, "The library took no report of the distributor choice: " + e.getMessage());
            }
        });
    }
}
