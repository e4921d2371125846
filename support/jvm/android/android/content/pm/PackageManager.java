// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package android.content.pm;

import android.content.Intent;
import android.os.Build;
import android.util.AndroidException;

import java.util.List;
import org.quarn.corvane.standin.Since;

public abstract class PackageManager {
    public static final int GET_RESOLVED_FILTER = 64;
    public static final int GET_META_DATA = 128;
    public static final int MATCH_DEFAULT_ONLY = 65536;
    public static final int MATCH_ALL = 131072;

    public PackageManager() {
    }

    /** @deprecated in API level 33 for the overload that takes ResolveInfoFlags. */
    @Deprecated
    public abstract List<ResolveInfo> queryBroadcastReceivers(Intent intent, int flags);

    @Since(33)
    public List<ResolveInfo> queryBroadcastReceivers(Intent intent, ResolveInfoFlags flags) {
        throw new UnsupportedOperationException("queryBroadcastReceivers not implemented in subclass");
    }

    /** @deprecated in API level 33 for the overload that takes ResolveInfoFlags. */
    @Deprecated
    public abstract ResolveInfo resolveActivity(Intent intent, int flags);

    @Since(33)
    public ResolveInfo resolveActivity(Intent intent, ResolveInfoFlags flags) {
        throw new UnsupportedOperationException("resolveActivity not implemented in subclass");
    }

    /** @deprecated in API level 33 for the overload that takes ResolveInfoFlags. */
    @Deprecated
    public abstract List<ResolveInfo> queryIntentActivities(Intent intent, int flags);

    @Since(33)
    public List<ResolveInfo> queryIntentActivities(Intent intent, ResolveInfoFlags flags) {
        throw new UnsupportedOperationException("queryIntentActivities not implemented in subclass");
    }

    /** @deprecated in API level 33 for the overload that takes ApplicationInfoFlags. */
    @Deprecated
    public abstract ApplicationInfo getApplicationInfo(String packageName, int flags) throws NameNotFoundException;

    public abstract CharSequence getApplicationLabel(ApplicationInfo info);

    /** @deprecated in API level 33 for the overload that takes PackageInfoFlags. */
    @Deprecated
    public abstract PackageInfo getPackageInfo(String packageName, int flags) throws NameNotFoundException;

    public static class NameNotFoundException extends AndroidException {
        private static final long serialVersionUID = 1L;

        public NameNotFoundException() {
        }

        public NameNotFoundException(String name) {
            super(name);
        }
    }

    @Since(33)
    public static final class ResolveInfoFlags {
        private final long value;

        private ResolveInfoFlags(long value) {
            this.value = value;
        }

        public static ResolveInfoFlags of(long value) {
            if (Build.VERSION.SDK_INT < 33)
                throw new NoSuchMethodError("PackageManager.ResolveInfoFlags needs API level 33");
            return new ResolveInfoFlags(value);
        }

        public long getValue() {
            return value;
        }
    }
}
