// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.loopback;

import java.util.Map;

/** A request the service turns down: its status, a one-line reason and extra headers. */
final class Refusal extends Exception {
    private static final long serialVersionUID = 1L;

    final int status;
    final transient Map<String, String> headers;

    Refusal(int status, String reason) {
        this(status, reason, Map.of());
    }

    Refusal(int status, String reason, Map<String, String> headers) {
        // Parts of the reason come from the request; they must not break the line.
        super(reason.replaceAll("\\p{Cntrl}", "?"), null, false, false);
        this.status = status;
        this.headers = headers;
    }

    String reason() {
        return getMessage();
    }
}
