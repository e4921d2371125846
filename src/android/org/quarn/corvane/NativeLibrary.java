// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane;

import android.os.Build;
import android.util.Log;

import java.util.ArrayList;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;

/**
 * Loads libcorvane so that its JNI_OnLoad binds the natives, for a broadcast
 * that starts the process before anything else has bound them. The library
 * binds them itself when the application made a connector first (the VM
 * comes from Qt, or from JniHost::setJavaVM) and then says so here, and no
 * load is tried.
 *
 * The name is found at run time: Qt for Android puts the ABI into library
 * names (libcorvane_arm64-v8a.so), and one copy of these classes serves
 * every ABI of an application. Loading a library that is loaded already is
 * a no-op.
 */
final class NativeLibrary {
    private static final String[] KNOWN_ABIS = {"arm64-v8a", "armeabi-v7a", "x86_64", "x86"};
    private static boolean done;

    private NativeLibrary() {
    }

    /** Called by the library once it bound the natives. */
    static synchronized void bound() {
        done = true;
    }

    static synchronized void ensureLoaded() {
        if (done)
            return;
        done = true;
        load(candidates(LibraryFile.NAME, Build.SUPPORTED_ABIS));
    }

    /** Loads the first of the names that loads; one warning naming them all when none does. */
    static boolean load(List<String> names) {
        String lastError = "";
        for (String name : names) {
            try {
                System.loadLibrary(name);
                return true;
            } catch (UnsatisfiedLinkError | SecurityException e) {
                lastError = e.getClass().getSimpleName();
            }
        }
        Log.w(Protocol.TAG, "Cannot load libcorvane as any of " + String.join(", ", names) + " (" + lastError + ")");
        return false;
    }

    /**
     * The names to try, in order: the build's own, it without the ABI, it
     * with each ABI the device supports, then plain "corvane".
     */
    static List<String> candidates(String fileName, String[] abis) {
        String built = loadName(fileName);
        String base = withoutAbi(built);
        Set<String> names = new LinkedHashSet<>();
        names.add(built);
        names.add(base);
        if (abis != null) {
            for (String abi : abis) {
                if (abi != null && !abi.isEmpty())
                    names.add(base + "_" + abi);
            }
        }
        names.add("corvane");
        return new ArrayList<>(names);
    }

    /** libNAME.so, as the build wrote it, gives NAME. */
    static String loadName(String fileName) {
        String name = fileName;
        if (name.startsWith("lib"))
            name = name.substring(3);
        if (name.endsWith(".so"))
            name = name.substring(0, name.length() - 3);
        return name;
    }

    private static String withoutAbi(String name) {
        for (String abi : KNOWN_ABIS) {
            if (name.endsWith("_" + abi))
                return name.substring(0, name.length() - abi.length() - 1);
        }
        return name;
    }
}
