// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package android.util;

import java.util.ArrayList;
import java.util.List;

/**
 * Writes each line to standard error and keeps it, so that a test can read
 * what the code under test logged (the simulated device reads the lines).
 */
public final class Log {
    public static final int VERBOSE = 2;
    public static final int DEBUG = 3;
    public static final int INFO = 4;
    public static final int WARN = 5;
    public static final int ERROR = 6;

    private static final List<String> lines = new ArrayList<>();

    private Log() {
    }

    public static int d(String tag, String msg) {
        return write("D", tag, msg);
    }

    public static int i(String tag, String msg) {
        return write("I", tag, msg);
    }

    public static int w(String tag, String msg) {
        return write("W", tag, msg);
    }

    public static int w(String tag, String msg, Throwable tr) {
        return write("W", tag, msg + ": " + tr);
    }

    public static int e(String tag, String msg) {
        return write("E", tag, msg);
    }

    public static int e(String tag, String msg, Throwable tr) {
        return write("E", tag, msg + ": " + tr);
    }

    private static int write(String level, String tag, String msg) {
        String line = level + "/" + tag + ": " + msg;
        synchronized (lines) {
            lines.add(line);
        }
        System.err.println(line);
        return line.length();
    }

    /** The lines logged since the last call, and forgets them. */
    static String[] takeLines() {
        synchronized (lines) {
            String[] taken = lines.toArray(new String[0]);
            lines.clear();
            return taken;
        }
    }
}
