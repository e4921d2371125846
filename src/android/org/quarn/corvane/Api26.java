// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane;

import android.content.ComponentName;
import android.content.Context;
import android.content.Intent;

/**
 * The framework members of API level 26 that the Java side uses, called only
 * where Build.VERSION.SDK_INT >= 26 (see Api33).
 */
final class Api26 {
    private Api26() {
    }

    static ComponentName startForegroundService(Context app, Intent intent) {
        return app.startForegroundService(intent);
    }
}
