// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package android.content;

import android.net.Uri;
import android.os.Build;
import android.os.Bundle;
import android.os.Parcelable;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.Map;
import org.quarn.corvane.standin.Since;

/**
 * Extras are kept as the objects given; a getter of another type than the
 * value's answers null, as the platform's does.
 */
public class Intent implements Parcelable, Cloneable {
    public static final String ACTION_VIEW = "android.intent.action.VIEW";
    public static final String CATEGORY_DEFAULT = "android.intent.category.DEFAULT";
    public static final int FLAG_ACTIVITY_NEW_TASK = 0x10000000;
    public static final int FLAG_INCLUDE_STOPPED_PACKAGES = 0x00000020;

    private String action;
    private Uri data;
    private String packageName;
    private ComponentName component;
    private int flags;
    private final Map<String, Object> extras = new LinkedHashMap<>();

    public Intent() {
    }

    public Intent(String action) {
        this.action = action;
    }

    public Intent(String action, Uri uri) {
        this.action = action;
        this.data = uri;
    }

    public Intent(Context packageContext, Class<?> cls) {
        this.component = new ComponentName(packageContext, cls);
    }

    public Intent(Intent o) {
        action = o.action;
        data = o.data;
        packageName = o.packageName;
        component = o.component;
        flags = o.flags;
        extras.putAll(o.extras);
    }

    @Override
    public Object clone() {
        return new Intent(this);
    }

    public Intent setAction(String action) {
        this.action = action;
        return this;
    }

    public String getAction() {
        return action;
    }

    public Intent setPackage(String packageName) {
        this.packageName = packageName;
        return this;
    }

    public String getPackage() {
        return packageName;
    }

    public Intent setData(Uri data) {
        this.data = data;
        return this;
    }

    public Uri getData() {
        return data;
    }

    public Intent setComponent(ComponentName component) {
        this.component = component;
        return this;
    }

    public ComponentName getComponent() {
        return component;
    }

    public Intent setClassName(String packageName, String className) {
        this.component = new ComponentName(packageName, className);
        return this;
    }

    public Intent addFlags(int flags) {
        this.flags |= flags;
        return this;
    }

    public Intent setFlags(int flags) {
        this.flags = flags;
        return this;
    }

    public int getFlags() {
        return flags;
    }

    public Intent putExtra(String name, String value) {
        extras.put(name, value);
        return this;
    }

    public Intent putExtra(String name, byte[] value) {
        extras.put(name, value == null ? null : value.clone());
        return this;
    }

    public Intent putExtra(String name, Parcelable value) {
        extras.put(name, value);
        return this;
    }

    public Intent putExtra(String name, boolean value) {
        extras.put(name, value);
        return this;
    }

    public Intent putExtra(String name, int value) {
        extras.put(name, value);
        return this;
    }

    public Intent putStringArrayListExtra(String name, ArrayList<String> value) {
        extras.put(name, value == null ? null : new ArrayList<>(value));
        return this;
    }

    public String getStringExtra(String name) {
        Object value = extras.get(name);
        return value instanceof String ? (String) value : null;
    }

    public byte[] getByteArrayExtra(String name) {
        Object value = extras.get(name);
        return value instanceof byte[] ? ((byte[]) value).clone() : null;
    }

    public boolean hasExtra(String name) {
        return extras.containsKey(name);
    }

    public Bundle getExtras() {
        if (extras.isEmpty())
            return null;
        Bundle bundle = new Bundle();
        for (Map.Entry<String, Object> extra : extras.entrySet()) {
            if (extra.getValue() instanceof String)
                bundle.putString(extra.getKey(), (String) extra.getValue());
            else if (extra.getValue() instanceof Boolean)
                bundle.putBoolean(extra.getKey(), (Boolean) extra.getValue());
        }
        return bundle;
    }

    /** @deprecated in API level 33 for the overload that names the class. */
    @Deprecated
    @SuppressWarnings("unchecked")
    public <T extends Parcelable> T getParcelableExtra(String name) {
        Object value = extras.get(name);
        return value instanceof Parcelable ? (T) value : null;
    }

    @Since(33)
    public <T> T getParcelableExtra(String name, Class<T> clazz) {
        if (Build.VERSION.SDK_INT < 33)
            throw new NoSuchMethodError("Intent.getParcelableExtra(String, Class) needs API level 33");
        Object value = extras.get(name);
        return clazz.isInstance(value) ? clazz.cast(value) : null;
    }
}
