// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane;

import android.content.Intent;
import android.content.pm.PackageManager;
import android.content.pm.ResolveInfo;

import java.util.List;

/**
 * The framework members of API level 33 that the Java side uses, called only
 * where Build.VERSION.SDK_INT >= 33: the other classes then compile against
 * API level 23, and the class-file check finds each call under its guard.
 */
final class Api33 {
    private Api33() {
    }

    static List<ResolveInfo> queryBroadcastReceivers(PackageManager packageManager, Intent intent) {
        return packageManager.queryBroadcastReceivers(intent, PackageManager.ResolveInfoFlags.of(0));
    }
}
