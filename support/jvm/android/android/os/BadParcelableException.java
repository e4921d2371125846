// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package android.os;

import android.util.AndroidRuntimeException;

/** What reading an extra throws when the Bundle holds a Parcelable of a class the reader does not have. */
public class BadParcelableException extends AndroidRuntimeException {
    private static final long serialVersionUID = 1L;

    public BadParcelableException(String msg) {
        super(msg);
    }
}
