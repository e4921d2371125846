// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.frameworkcheck;

import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.util.Enumeration;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import java.util.zip.ZipOutputStream;

/**
 * Copies classes of a framework jar, with their nested classes, into a jar
 * of their own, which a test's class path puts before the stand-in: those
 * classes then run as the real framework's.
 *
 * Usage: FrameworkClasses OUT_JAR FRAMEWORK_JAR CLASS...   (CLASS as android/content/Intent)
 */
public final class FrameworkClasses {
    private FrameworkClasses() {
    }

    public static void main(String[] arguments) throws IOException {
        if (arguments.length < 3) {
            System.err.println("usage: FrameworkClasses OUT_JAR FRAMEWORK_JAR CLASS...");
            System.exit(2);
        }
        int copied = 0;
        try (ZipFile framework = new ZipFile(arguments[1]);
             ZipOutputStream out = new ZipOutputStream(new FileOutputStream(arguments[0]))) {
            for (Enumeration<? extends ZipEntry> entries = framework.entries(); entries.hasMoreElements();) {
                ZipEntry entry = entries.nextElement();
                if (!wanted(entry.getName(), arguments))
                    continue;
                out.putNextEntry(new ZipEntry(entry.getName()));
                try (InputStream in = framework.getInputStream(entry)) {
                    in.transferTo(out);
                }
                out.closeEntry();
                ++copied;
            }
        }
        for (int i = 2; i < arguments.length; ++i)
            System.out.println("took " + arguments[i] + " from " + arguments[1]);
        if (copied < arguments.length - 2) {
            System.err.println("the framework jar lacks some of the classes");
            System.exit(1);
        }
    }

    private static boolean wanted(String entry, String[] arguments) {
        for (int i = 2; i < arguments.length; ++i) {
            if (entry.equals(arguments[i] + ".class") || entry.startsWith(arguments[i] + "$"))
                return true;
        }
        return false;
    }
}
