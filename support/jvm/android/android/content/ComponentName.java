// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package android.content;

import android.os.Parcelable;

public final class ComponentName implements Parcelable, Cloneable, Comparable<ComponentName> {
    private final String packageName;
    private final String className;

    public ComponentName(String pkg, String cls) {
        if (pkg == null || cls == null)
            throw new NullPointerException("package name and class name must not be null");
        packageName = pkg;
        className = cls;
    }

    public ComponentName(Context pkg, Class<?> cls) {
        this(pkg.getPackageName(), cls.getName());
    }

    public String getPackageName() {
        return packageName;
    }

    public String getClassName() {
        return className;
    }

    @Override
    public int compareTo(ComponentName that) {
        int byPackage = packageName.compareTo(that.packageName);
        return byPackage != 0 ? byPackage : className.compareTo(that.className);
    }

    @Override
    public boolean equals(Object other) {
        if (!(other instanceof ComponentName))
            return false;
        ComponentName that = (ComponentName) other;
        return packageName.equals(that.packageName) && className.equals(that.className);
    }

    @Override
    public int hashCode() {
        return packageName.hashCode() * 31 + className.hashCode();
    }
}
