// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package android.content.pm;

import android.content.IntentFilter;
import android.os.Parcelable;

public class ResolveInfo implements Parcelable {
    public ActivityInfo activityInfo;
    public ServiceInfo serviceInfo;
    public IntentFilter filter;
    public int priority;
    public int preferredOrder;
    public int match;
    public boolean isDefault;

    public ResolveInfo() {
    }

    public CharSequence loadLabel(PackageManager pm) {
        ComponentInfo component = activityInfo != null ? activityInfo : serviceInfo;
        if (component == null)
            return "";
        if (component.nonLocalizedLabel != null)
            return component.nonLocalizedLabel;
        if (component.applicationInfo != null)
            return pm.getApplicationLabel(component.applicationInfo);
        return component.packageName;
    }
}
