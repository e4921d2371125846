// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.testing;

import android.content.ContextWrapper;

/**
 * An application context that the tests of the library's core tell apart by
 * name; the scriptable Distributor only records it. It wraps nothing.
 */
public final class NamedContext extends ContextWrapper {
    private final String name;

    public NamedContext(String name) {
        super(null);
        this.name = name;
    }

    @Override
    public String toString() {
        return name;
    }
}
