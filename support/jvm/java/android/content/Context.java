// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package android.content;

/**
 * Stands in for Android's application context, which the library passes to
 * Distributor; tests tell contexts apart by name.
 */
public class Context {
    private final String name;

    public Context(String name) {
        this.name = name;
    }

    @Override
    public String toString() {
        return name;
    }
}
