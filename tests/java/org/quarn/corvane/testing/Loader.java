package org.quarn.corvane.testing;

/** Loads a native library from a class of the application class loader. */
public final class Loader {
    private Loader() {
    }

    public static void load(String path) {
        System.load(path);
    }
}
