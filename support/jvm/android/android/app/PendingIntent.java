// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package android.app;

import android.content.Context;
import android.content.Intent;
import android.os.Build;
import android.os.Parcelable;
import org.quarn.corvane.standin.Since;

/** Knows the package that made it, as the system records it; nothing is ever sent through it. */
public final class PendingIntent implements Parcelable {
    public static final int FLAG_ONE_SHOT = 1073741824;
    public static final int FLAG_NO_CREATE = 536870912;
    public static final int FLAG_CANCEL_CURRENT = 268435456;
    public static final int FLAG_UPDATE_CURRENT = 134217728;
    public static final int FLAG_IMMUTABLE = 67108864;
    @Since(31)
    public static final int FLAG_MUTABLE = 33554432;
    @Since(34)
    public static final int FLAG_ALLOW_UNSAFE_IMPLICIT_INTENT = 16777216;

    private final String creatorPackage;
    private final Intent intent;
    private final int flags;
    private final boolean activity;

    private PendingIntent(String creatorPackage, Intent intent, int flags, boolean activity) {
        this.creatorPackage = creatorPackage;
        this.intent = new Intent(intent);
        this.flags = flags;
        this.activity = activity;
    }

    public static PendingIntent getBroadcast(Context context, int requestCode, Intent intent, int flags) {
        return make(context, intent, flags, false);
    }

    public static PendingIntent getActivity(Context context, int requestCode, Intent intent, int flags) {
        return make(context, intent, flags, true);
    }

    private static PendingIntent make(Context context, Intent intent, int flags, boolean activity) {
        // Applications that target Android 12 or later must say which they want.
        if (Build.VERSION.SDK_INT >= 31 && (flags & (FLAG_IMMUTABLE | FLAG_MUTABLE)) == 0)
            throw new IllegalArgumentException(
                    "Targeting S+ (version 31 and above) requires that one of FLAG_IMMUTABLE or FLAG_MUTABLE be specified when creating a PendingIntent.");
        return new PendingIntent(context.getPackageName(), intent, flags, activity);
    }

    public String getCreatorPackage() {
        return creatorPackage;
    }

    /** @deprecated in API level 17 for getCreatorPackage(). */
    @Deprecated
    public String getTargetPackage() {
        return creatorPackage;
    }

    public int getCreatorUid() {
        return creatorPackage.hashCode() & 0x7fffffff;
    }

    @Since(31)
    public boolean isImmutable() {
        if (Build.VERSION.SDK_INT < 31)
            throw new NoSuchMethodError("PendingIntent.isImmutable() needs API level 31");
        return (flags & FLAG_IMMUTABLE) != 0;
    }

    public void cancel() {
    }

    /** What the simulated distributors check besides the creator: where it points and whether it is an activity's. */
    @Override
    public String toString() {
        return "PendingIntent{" + creatorPackage + (activity ? " activity" : " broadcast") + " to "
                + intent.getPackage() + "}";
    }
}
