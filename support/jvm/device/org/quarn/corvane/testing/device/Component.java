// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.testing.device;

import android.content.Intent;
import android.net.Uri;

import java.util.Arrays;
import java.util.List;

/** A receiver, activity or service as a package's manifest declares it, with its one intent filter. */
final class Component {
    final App app;
    final String className;
    final boolean exported;
    final List<String> actions;
    /** For an activity's filter: the data it takes (null: none). */
    final String scheme;
    final String host;

    Component(App app, String className, boolean exported, String scheme, String host, String... actions) {
        this.app = app;
        this.className = className;
        this.exported = exported;
        this.scheme = scheme;
        this.host = host;
        this.actions = Arrays.asList(actions);
    }

    boolean matches(Intent intent) {
        if (!actions.contains(intent.getAction()))
            return false;
        Uri data = intent.getData();
        if (scheme == null)
            return data == null;
        return data != null && scheme.equals(data.getScheme()) && (host == null || host.equals(data.getHost()));
    }
}
