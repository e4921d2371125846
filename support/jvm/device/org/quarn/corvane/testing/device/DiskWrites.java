// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.testing.device;

import java.lang.management.ManagementFactory;
import java.lang.management.MonitorInfo;
import java.lang.management.ThreadInfo;
import java.util.ArrayList;
import java.util.List;

/**
 * What StrictMode would flag about the preferences' disk writes: one made on
 * the main thread (onReceive and activities run there, and Android ends an
 * application that holds it too long), or one made while the writer holds a
 * lock of Corvane's own classes, which the application's other threads (the
 * Qt thread, the main thread) wait for meanwhile.
 */
final class DiskWrites {
    private static final List<String> violations = new ArrayList<>();

    private DiskWrites() {
    }

    static void noteCommit() {
        Thread current = Thread.currentThread();
        List<String> found = new ArrayList<>();
        if (current.getName().equals(Device.MAIN_THREAD))
            found.add("a commit on the main thread");
        ThreadInfo[] info = ManagementFactory.getThreadMXBean().getThreadInfo(new long[] {current.getId()}, true, false);
        if (info.length == 1 && info[0] != null) {
            for (MonitorInfo monitor : info[0].getLockedMonitors()) {
                String owner = monitor.getClassName();
                if (owner.startsWith("org.quarn.corvane.") && !owner.startsWith("org.quarn.corvane.testing."))
                    found.add("a commit on " + current.getName() + " holding the lock of " + owner);
            }
        }
        if (found.isEmpty())
            return;
        synchronized (violations) {
            violations.addAll(found);
        }
    }

    static String[] take() {
        synchronized (violations) {
            String[] taken = violations.toArray(new String[0]);
            violations.clear();
            return taken;
        }
    }
}
