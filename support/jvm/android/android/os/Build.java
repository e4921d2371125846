// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package android.os;

import org.quarn.corvane.standin.Since;

/**
 * The platform version a test process simulates comes from the system
 * property corvane.android.sdk (34 when unset), read once when the class
 * loads; SDK_INT is no compile-time constant, so code compiled against this
 * class reads it at run time as it must on a device.
 */
public class Build {
    /** The simulated device's ABIs, most preferred first: the system property corvane.android.abis, comma-separated (x86_64 when unset). */
    public static final String[] SUPPORTED_ABIS = System.getProperty("corvane.android.abis", "x86_64").split(",");

    public Build() {
    }

    public static class VERSION {
        public static final int SDK_INT = simulatedSdk();

        public VERSION() {
        }

        private static int simulatedSdk() {
            return Integer.parseInt(System.getProperty("corvane.android.sdk", "34"));
        }
    }

    public static class VERSION_CODES {
        public static final int M = 23;
        @Since(26)
        public static final int O = 26;
        @Since(29)
        public static final int Q = 29;
        @Since(30)
        public static final int R = 30;
        @Since(31)
        public static final int S = 31;
        @Since(33)
        public static final int TIRAMISU = 33;
        @Since(34)
        public static final int UPSIDE_DOWN_CAKE = 34;

        public VERSION_CODES() {
        }
    }

}
