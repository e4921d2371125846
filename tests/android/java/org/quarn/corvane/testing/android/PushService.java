// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.testing.android;

import android.app.Service;
import android.content.Intent;
import android.os.IBinder;

/**
 * The application's own service, as a Qt service would be: starting it
 * starts Qt's main() in the process (the device notes that), which builds
 * the connectors. Records the actions it was started with.
 */
public final class PushService extends Service {
    static final Lines starts = new Lines();

    @Override
    public int onStartCommand(Intent intent, int flags, int startId) {
        starts.add(intent.getAction());
        return START_NOT_STICKY;
    }

    @Override
    public IBinder onBind(Intent intent) {
        return null;
    }
}
