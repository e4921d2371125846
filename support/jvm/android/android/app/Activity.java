// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package android.app;

import android.content.ActivityNotFoundException;
import android.content.Context;
import android.content.Intent;
import android.os.Bundle;
import android.view.ContextThemeWrapper;

import java.util.function.BiConsumer;

/**
 * The simulated device attaches an activity (its base context, the intent
 * that started it, the caller) and learns through two callbacks when it
 * starts another for a result and when it finishes.
 */
public class Activity extends ContextThemeWrapper {
    public static final int RESULT_OK = -1;
    public static final int RESULT_CANCELED = 0;
    public static final int RESULT_FIRST_USER = 1;

    private Intent intent;
    private String callingPackage;
    private BiConsumer<Intent, Integer> starter;
    private Runnable finisher;
    private int resultCode = RESULT_CANCELED;
    private Intent resultData;
    private boolean finishing;

    public Activity() {
    }

    protected void onCreate(Bundle savedInstanceState) {
    }

    protected void onSaveInstanceState(Bundle outState) {
    }

    protected void onActivityResult(int requestCode, int resultCode, Intent data) {
    }

    public Intent getIntent() {
        return intent;
    }

    public String getCallingPackage() {
        return callingPackage;
    }

    public void startActivityForResult(Intent intent, int requestCode) {
        if (starter == null)
            throw new ActivityNotFoundException("No activity host for " + intent.getAction());
        starter.accept(intent, requestCode);
    }

    public final void setResult(int resultCode) {
        setResult(resultCode, null);
    }

    public final void setResult(int resultCode, Intent data) {
        this.resultCode = resultCode;
        this.resultData = data;
    }

    public void finish() {
        if (finishing)
            return;
        finishing = true;
        if (finisher != null)
            finisher.run();
    }

    public boolean isFinishing() {
        return finishing;
    }

    static void attach(Activity activity, Context base, Intent intent, String callingPackage,
                       BiConsumer<Intent, Integer> starter, Runnable finisher) {
        activity.attachBaseContext(base);
        activity.intent = intent;
        activity.callingPackage = callingPackage;
        activity.starter = starter;
        activity.finisher = finisher;
    }

    static void create(Activity activity, Bundle savedInstanceState) {
        activity.onCreate(savedInstanceState);
    }

    static Bundle saveState(Activity activity) {
        Bundle state = new Bundle();
        activity.onSaveInstanceState(state);
        return state;
    }

    static void deliverResult(Activity activity, int requestCode, int resultCode, Intent data) {
        activity.onActivityResult(requestCode, resultCode, data);
    }

    static int resultCode(Activity activity) {
        return activity.resultCode;
    }

    static Intent resultData(Activity activity) {
        return activity.resultData;
    }
}
