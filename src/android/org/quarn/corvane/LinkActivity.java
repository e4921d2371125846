// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane;

import android.app.Activity;
import android.app.PendingIntent;
import android.content.ActivityNotFoundException;
import android.content.Intent;
import android.net.Uri;
import android.os.Build;
import android.os.Bundle;
import android.os.Parcelable;

/**
 * Runs the link to the default distributor (unifiedpush://link) and hands
 * the result to DistributorChoice. The distributor's link activity answers
 * RESULT_OK with a PendingIntent in "pi" that it made itself, so its creator
 * is the distributor's package, which the system fills in. Not exported:
 * only this application starts it (DistributorChoice.link).
 */
public class LinkActivity extends Activity {
    private static final int LINK_REQUEST = 1;
    private static final String LINK_PENDING = "org.quarn.corvane.linkPending";

    /** The link started here and its result has not come yet. */
    private boolean linkPending;

    @Override
    protected void onCreate(Bundle savedInstanceState) {
        super.onCreate(savedInstanceState);
        // Re-created (rotation, or the process died while the distributor's
        // activity was in front): the link under way answers this instance,
        // so a second one is not started.
        if (savedInstanceState != null) {
            linkPending = savedInstanceState.getBoolean(LINK_PENDING, false);
            if (!linkPending)
                finish();
            return;
        }
        try {
            startActivityForResult(new Intent(Intent.ACTION_VIEW, Uri.parse(Protocol.LINK_URI)), LINK_REQUEST);
            linkPending = true;
        } catch (ActivityNotFoundException e) {
            DistributorChoice.linked(this, null, "no application handles " + Protocol.LINK_URI);
            finish();
        }
    }

    @Override
    protected void onSaveInstanceState(Bundle outState) {
        super.onSaveInstanceState(outState);
        outState.putBoolean(LINK_PENDING, linkPending);
    }

    @Override
    protected void onActivityResult(int requestCode, int resultCode, Intent data) {
        if (requestCode != LINK_REQUEST)
            return;
        linkPending = false;
        PendingIntent pi = resultCode == RESULT_OK && data != null ? pendingIntent(data) : null;
        DistributorChoice.linked(this, pi == null ? null : pi.getCreatorPackage(),
                resultCode == RESULT_OK ? "the result carried no PendingIntent" : "the link was cancelled");
        finish();
    }

    @SuppressWarnings("deprecation")
    private static PendingIntent pendingIntent(Intent data) {
        try {
            if (Build.VERSION.SDK_INT >= 34)
                return Api34.pendingIntentExtra(data, Protocol.EXTRA_PI);
            Parcelable pi = data.getParcelableExtra(Protocol.EXTRA_PI);
            return pi instanceof PendingIntent ? (PendingIntent) pi : null;
        } catch (RuntimeException e) {
            // A result whose extras cannot be read (a class this application
            // does not have) is a result without a PendingIntent.
            return null;
        }
    }
}
