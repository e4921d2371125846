// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package android.app;

import org.quarn.corvane.standin.Since;

/** API level 31. */
@Since(31)
public abstract class ServiceStartNotAllowedException extends IllegalStateException {
    private static final long serialVersionUID = 1L;

    ServiceStartNotAllowedException(String message) {
        super(message);
    }
}
