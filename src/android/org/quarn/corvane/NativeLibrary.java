// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane;

import android.util.Log;

/**
 * Loads libcorvane under the name its build gave it, so that its JNI_OnLoad
 * binds the natives: a broadcast can start the process before anything else
 * has loaded it, and a library the dynamic linker pulled in as a dependency
 * never had JNI_OnLoad run. Loading a library that is loaded already, or is
 * being loaded on this thread, is a no-op.
 */
final class NativeLibrary {
    private static boolean tried;

    private NativeLibrary() {
    }

    static synchronized void ensureLoaded() {
        if (tried)
            return;
        tried = true;
        String name = loadName(LibraryFile.NAME);
        try {
            System.loadLibrary(name);
        } catch (UnsatisfiedLinkError | SecurityException e) {
            Log.w(Protocol.TAG, "Cannot load the library " + name + ": " + e.getMessage());
        }
    }

    /** libNAME.so, as the build wrote it (Qt for Android adds the ABI before .so), gives NAME. */
    static String loadName(String fileName) {
        String name = fileName;
        if (name.startsWith("lib"))
            name = name.substring(3);
        if (name.endsWith(".so"))
            name = name.substring(0, name.length() - 3);
        return name;
    }
}
