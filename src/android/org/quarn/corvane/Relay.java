// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane;

import android.util.Log;

import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;

/**
 * The one thread that calls the library's natives, in the order the events
 * were taken. The library hands each event on to its connectors' thread; a
 * thread of its own keeps onReceive short and keeps every call out of the
 * library's own calls into Java (register, unregister), which must never be
 * answered re-entrantly.
 */
final class Relay {
    private static final ExecutorService thread = Executors.newSingleThreadExecutor(runnable -> {
        Thread made = new Thread(runnable, "corvane-relay");
        made.setDaemon(true);
        return made;
    });

    private Relay() {
    }

    static void post(Runnable delivery) {
        thread.execute(() -> {
            try {
                delivery.run();
            } catch (RuntimeException | LinkageError e) {
                Log.e(Protocol.TAG, "Handing an event to the library failed", e);
            }
        });
    }
}
