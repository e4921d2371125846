// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane;

import android.app.Service;
import android.content.Intent;
import android.os.Binder;
import android.os.IBinder;

/**
 * The service a distributor binds to for a few seconds when it delivers a
 * message (action org.unifiedpush.android.connector.RAISE_TO_FOREGROUND):
 * being bound raises the application to foreground importance, so it may
 * start a foreground service of its own. The binding itself carries nothing.
 */
public class RaiseToForegroundService extends Service {
    private final Binder binder = new Binder();

    @Override
    public IBinder onBind(Intent intent) {
        return binder;
    }
}
