// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.testing.android;

import java.util.ArrayList;
import java.util.List;

/** Lines the application's simulated code records, for a test to take, from any thread. */
final class Lines {
    private final List<String> lines = new ArrayList<>();

    synchronized void add(String line) {
        lines.add(line);
    }

    /** One per line; cleared. */
    synchronized String take() {
        String taken = String.join("\n", lines);
        lines.clear();
        return taken;
    }
}
