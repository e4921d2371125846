// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.testing.device;

import android.content.SharedPreferences;

import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.file.Files;
import java.nio.file.StandardCopyOption;
import java.util.HashMap;
import java.util.HashSet;
import java.util.LinkedHashSet;
import java.util.Map;
import java.util.Properties;
import java.util.Set;

/**
 * A process's SharedPreferences: read from a file when the process opens
 * them, and written back whole, atomically, on each commit, so that they
 * survive a restart of the simulated process. A getter of another type than
 * the stored value throws ClassCastException, as the platform's does.
 */
final class FilePreferences implements SharedPreferences {
    private final File file;
    private final Map<String, Object> values = new HashMap<>();
    private boolean failCommits;

    FilePreferences(File file) {
        this.file = file;
        load();
    }

    synchronized void setFailCommits(boolean fail) {
        failCommits = fail;
    }

    @Override
    public synchronized String getString(String key, String defValue) {
        Object value = values.get(key);
        return value == null ? defValue : (String) value;
    }

    @Override
    @SuppressWarnings("unchecked")
    public synchronized Set<String> getStringSet(String key, Set<String> defValues) {
        Object value = values.get(key);
        return value == null ? defValues : new HashSet<>((Set<String>) value);
    }

    @Override
    public synchronized boolean getBoolean(String key, boolean defValue) {
        Object value = values.get(key);
        return value == null ? defValue : (Boolean) value;
    }

    @Override
    public synchronized int getInt(String key, int defValue) {
        Object value = values.get(key);
        return value == null ? defValue : (Integer) value;
    }

    @Override
    public synchronized long getLong(String key, long defValue) {
        Object value = values.get(key);
        return value == null ? defValue : (Long) value;
    }

    @Override
    public synchronized boolean contains(String key) {
        return values.containsKey(key);
    }

    @Override
    public synchronized Map<String, ?> getAll() {
        return new HashMap<>(values);
    }

    @Override
    public Editor edit() {
        return new FileEditor();
    }

    private final class FileEditor implements Editor {
        private final Map<String, Object> changes = new HashMap<>();
        private final Set<String> removals = new LinkedHashSet<>();
        private boolean clear;

        @Override
        public Editor putString(String key, String value) {
            return put(key, value);
        }

        @Override
        public Editor putStringSet(String key, Set<String> values) {
            return put(key, values == null ? null : new HashSet<>(values));
        }

        @Override
        public Editor putBoolean(String key, boolean value) {
            return put(key, value);
        }

        @Override
        public Editor putInt(String key, int value) {
            return put(key, value);
        }

        @Override
        public Editor putLong(String key, long value) {
            return put(key, value);
        }

        private Editor put(String key, Object value) {
            if (value == null)
                return remove(key);
            removals.remove(key);
            changes.put(key, value);
            return this;
        }

        @Override
        public Editor remove(String key) {
            changes.remove(key);
            removals.add(key);
            return this;
        }

        @Override
        public Editor clear() {
            clear = true;
            return this;
        }

        @Override
        public boolean commit() {
            DiskWrites.noteCommit();
            synchronized (FilePreferences.this) {
                if (failCommits)
                    return false;
                if (clear)
                    values.clear();
                for (String key : removals)
                    values.remove(key);
                values.putAll(changes);
                return store();
            }
        }

        @Override
        public void apply() {
            commit();
        }
    }

    private void load() {
        if (!file.exists())
            return;
        Properties stored = new Properties();
        try (InputStream in = new FileInputStream(file)) {
            stored.load(in);
        } catch (IOException e) {
            throw new IllegalStateException("Cannot read " + file, e);
        }
        for (String key : stored.stringPropertyNames())
            values.put(key, decode(stored.getProperty(key)));
    }

    private boolean store() {
        Properties stored = new Properties();
        for (Map.Entry<String, Object> entry : values.entrySet())
            stored.setProperty(entry.getKey(), encode(entry.getValue()));
        File parent = file.getParentFile();
        parent.mkdirs();
        File temporary = new File(parent, file.getName() + ".new");
        try (OutputStream out = new FileOutputStream(temporary)) {
            stored.store(out, null);
        } catch (IOException e) {
            return false;
        }
        try {
            Files.move(temporary.toPath(), file.toPath(), StandardCopyOption.REPLACE_EXISTING,
                    StandardCopyOption.ATOMIC_MOVE);
            return true;
        } catch (IOException e) {
            return false;
        }
    }

    private static String encode(Object value) {
        if (value instanceof String)
            return "s" + value;
        if (value instanceof Integer)
            return "i" + value;
        if (value instanceof Long)
            return "l" + value;
        if (value instanceof Boolean)
            return "b" + value;
        StringBuilder set = new StringBuilder("S");
        for (Object item : (Set<?>) value)
            set.append(((String) item).length()).append(':').append(item);
        return set.toString();
    }

    private static Object decode(String stored) {
        String text = stored.substring(1);
        switch (stored.charAt(0)) {
        case 's':
            return text;
        case 'i':
            return Integer.valueOf(text);
        case 'l':
            return Long.valueOf(text);
        case 'b':
            return Boolean.valueOf(text);
        default: {
            Set<String> set = new HashSet<>();
            int i = 0;
            while (i < text.length()) {
                int colon = text.indexOf(':', i);
                int length = Integer.parseInt(text.substring(i, colon));
                set.add(text.substring(colon + 1, colon + 1 + length));
                i = colon + 1 + length;
            }
            return set;
        }
        }
    }
}
