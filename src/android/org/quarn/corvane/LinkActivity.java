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

    @Override
    protected void onCreate(Bundle savedInstanceState) {
        super.onCreate(savedInstanceState);
        try {
            startActivityForResult(new Intent(Intent.ACTION_VIEW, Uri.parse(Protocol.LINK_URI)), LINK_REQUEST);
        } catch (ActivityNotFoundException e) {
            DistributorChoice.linked(this, null, "no application handles " + Protocol.LINK_URI);
            finish();
        }
    }

    @Override
    protected void onActivityResult(int requestCode, int resultCode, Intent data) {
        if (requestCode != LINK_REQUEST)
            return;
        PendingIntent pi = resultCode == RESULT_OK && data != null ? pendingIntent(data) : null;
        DistributorChoice.linked(this, pi == null ? null : pi.getCreatorPackage(),
                resultCode == RESULT_OK ? "the result carried no PendingIntent" : "the link was cancelled");
        finish();
    }

    @SuppressWarnings("deprecation")
    private static PendingIntent pendingIntent(Intent data) {
        if (Build.VERSION.SDK_INT >= 33)
            return data.getParcelableExtra(Protocol.EXTRA_PI, PendingIntent.class);
        Parcelable pi = data.getParcelableExtra(Protocol.EXTRA_PI);
        return pi instanceof PendingIntent ? (PendingIntent) pi : null;
    }
}
