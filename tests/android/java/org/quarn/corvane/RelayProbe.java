// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane;

import java.util.Arrays;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

/** What tst_android reaches of the Java side's package-private classes. */
public final class RelayProbe {
    private RelayProbe() {
    }

    /** Returns once the relay thread has run everything posted to it before. */
    public static void drain() throws InterruptedException {
        CountDownLatch ran = new CountDownLatch(1);
        Relay.post(ran::countDown);
        if (!ran.await(10, TimeUnit.SECONDS))
            throw new IllegalStateException("The relay thread did not drain within 10 s");
    }

    /** abis: comma-separated, "" for none. */
    public static List<String> libraryNames(String fileName, String abis) {
        return NativeLibrary.candidates(fileName, abis.isEmpty() ? new String[0] : abis.split(","));
    }

    /** names: comma-separated. */
    public static boolean loadLibraryAs(String names) {
        return NativeLibrary.load(Arrays.asList(names.split(",")));
    }
}
