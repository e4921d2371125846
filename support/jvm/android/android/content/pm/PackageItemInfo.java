// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package android.content.pm;

import android.os.Bundle;

public class PackageItemInfo {
    public String name;
    public String packageName;
    public Bundle metaData;
    public int icon;
    public int labelRes;
    public CharSequence nonLocalizedLabel;

    public PackageItemInfo() {
    }

    public CharSequence loadLabel(PackageManager pm) {
        if (nonLocalizedLabel != null)
            return nonLocalizedLabel;
        return name != null ? name : packageName;
    }
}
