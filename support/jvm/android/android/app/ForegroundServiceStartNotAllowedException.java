// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package android.app;

import android.os.Parcelable;
import org.quarn.corvane.standin.Since;

/** API level 31: a foreground service was started where the platform does not allow it. */
@Since(31)
public final class ForegroundServiceStartNotAllowedException extends ServiceStartNotAllowedException
        implements Parcelable {
    private static final long serialVersionUID = 1L;

    public ForegroundServiceStartNotAllowedException(String message) {
        super(message);
    }
}
