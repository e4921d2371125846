// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package android.os;

import org.quarn.corvane.standin.Since;

public class Process {
    @Since(24)
    public static final int INVALID_UID = -1;

    public Process() {
    }
}
