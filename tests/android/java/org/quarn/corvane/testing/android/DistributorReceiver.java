// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.testing.android;

import android.content.BroadcastReceiver;
import android.content.Context;
import android.content.Intent;

/** The manifest receiver of every simulated distributor package; the package tells which one. */
public final class DistributorReceiver extends BroadcastReceiver {
    @Override
    public void onReceive(Context context, Intent intent) {
        DistributorApp.of(context.getPackageName()).receive(this, context, intent);
    }
}
