// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.testing.android;

import android.app.Activity;
import android.app.PendingIntent;
import android.content.Intent;
import android.os.Bundle;

/**
 * A distributor's link activity (unifiedpush://link): with the intent's data
 * and a calling package it answers RESULT_OK with an immutable PendingIntent
 * of its own in "pi", else RESULT_CANCELED, and finishes at once.
 */
public final class DistributorLinkActivity extends Activity {
    @Override
    protected void onCreate(Bundle savedInstanceState) {
        super.onCreate(savedInstanceState);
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
