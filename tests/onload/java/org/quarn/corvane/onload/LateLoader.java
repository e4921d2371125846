// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.onload;

import java.io.File;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;

/**
 * Loads the application's classes, and then the native library, through a
 * class loader of their own that the system class loader does not see, the
 * way an Android application's classes are not visible to FindClass on a
 * thread that Java did not start.
 */
public final class LateLoader {
    private static URLClassLoader loader;

    private LateLoader() {
    }

    /** jarPaths: ':'-separated, like a class path. */
    public static void open(String jarPaths) throws Exception {
        String[] paths = jarPaths.split(":");
        URL[] urls = new URL[paths.length];
        for (int i = 0; i < paths.length; ++i)
            urls[i] = new File(paths[i]).toURI().toURL();
        loader = new URLClassLoader(urls, LateLoader.class.getClassLoader());
    }

    /** System.load from a class of the late loader, so JNI_OnLoad runs in its context. */
    public static void loadLibrary(String libraryPath) throws Exception {
        call("org.quarn.corvane.testing.Loader", "load", libraryPath);
    }

    /** Calls a static method that takes one String (null allowed) on a class of the late loader. */
    public static void call(String className, String method, String argument) throws Exception {
        Class<?> clazz = Class.forName(className, true, loader);
        Method m = clazz.getMethod(method, String.class);
        m.invoke(null, argument);
    }

    public static boolean visibleToSystemLoader(String className) {
        try {
            Class.forName(className, false, ClassLoader.getSystemClassLoader());
            return true;
        } catch (ClassNotFoundException e) {
            return false;
        }
    }
}
