// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.testing;

/**
 * Loads a native library from a class of the application class loader; the
 * in-process VM host looks for this class by name.
 */
public final class Loader {
    private Loader() {
    }

    public static void load(String path) {
        System.load(path);
    }
}
