// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.testing.android;

import android.app.Activity;
import android.app.PendingIntent;
import android.content.Intent;
import android.os.Bundle;

import java.util.ArrayList;
import java.util.List;

/**
 * A distributor's link activity (unifiedpush://link): with the intent's data
 * and a calling package it answers RESULT_OK with an immutable PendingIntent
 * of its own in "pi", else RESULT_CANCELED, and finishes at once; while held,
 * it waits in front (as the user looks at it) until released.
 */
public final class DistributorLinkActivity extends Activity {
    private static boolean hold;
    private static final List<DistributorLinkActivity> waiting = new ArrayList<>();
    private static int created;

    static synchronized void setHold(boolean held) {
        hold = held;
    }

    /** How many were created since the count was reset. */
    static synchronized int created() {
        return created;
    }

    static synchronized void resetCreated() {
        created = 0;
    }

    /** Answers every waiting one; on the device's main thread. */
    static void release() {
        List<DistributorLinkActivity> answering;
        synchronized (DistributorLinkActivity.class) {
            answering = new ArrayList<>(waiting);
            waiting.clear();
        }
        for (DistributorLinkActivity activity : answering)
            activity.answer();
    }

    @Override
    protected void onCreate(Bundle savedInstanceState) {
        super.onCreate(savedInstanceState);
        synchronized (DistributorLinkActivity.class) {
            ++created;
            if (hold) {
                waiting.add(this);
                return;
            }
        }
        answer();
    }

    private void answer() {
        if (getIntent().getData() != null && getCallingPackage() != null) {
            PendingIntent pi = PendingIntent.getBroadcast(this, 0,
                    new Intent().setPackage("org.unifiedpush.dummy_app"), PendingIntent.FLAG_IMMUTABLE);
            setResult(RESULT_OK, new Intent().putExtra("pi", pi));
        } else {
            setResult(RESULT_CANCELED);
        }
        finish();
    }
}
