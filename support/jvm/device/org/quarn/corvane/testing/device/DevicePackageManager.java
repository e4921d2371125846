// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.testing.device;

import android.content.Intent;
import android.content.pm.ActivityInfo;
import android.content.pm.ApplicationInfo;
import android.content.pm.PackageInfo;
import android.content.pm.PackageManager;
import android.content.pm.ResolveInfo;
import android.os.Build;

import java.util.ArrayList;
import java.util.List;

/**
 * Answers from the device's installed packages, as they are at the call,
 * and as the asking application may see them: from target API level 30
 * another package is visible only when it has a component that one of the
 * application's <queries> intents matches.
 */
final class DevicePackageManager extends PackageManager {
    private final Device device;
    private final App asking;

    DevicePackageManager(Device device, App asking) {
        this.device = device;
        this.asking = asking;
    }

    @Override
    @Deprecated
    public List<ResolveInfo> queryBroadcastReceivers(Intent intent, int flags) {
        return resolve(intent, true);
    }

    @Override
    public List<ResolveInfo> queryBroadcastReceivers(Intent intent, ResolveInfoFlags flags) {
        requireTiramisu();
        return resolve(intent, true);
    }

    @Override
    @Deprecated
    public ResolveInfo resolveActivity(Intent intent, int flags) {
        return only(resolve(intent, false));
    }

    @Override
    public ResolveInfo resolveActivity(Intent intent, ResolveInfoFlags flags) {
        requireTiramisu();
        return only(resolve(intent, false));
    }

    /** The one match; with several the system would show its chooser. */
    private static ResolveInfo only(List<ResolveInfo> found) {
        return found.size() == 1 ? found.get(0) : null;
    }

    @Override
    @Deprecated
    public List<ResolveInfo> queryIntentActivities(Intent intent, int flags) {
        return resolve(intent, false);
    }

    @Override
    public List<ResolveInfo> queryIntentActivities(Intent intent, ResolveInfoFlags flags) {
        requireTiramisu();
        return resolve(intent, false);
    }

    @Override
    @Deprecated
    public ApplicationInfo getApplicationInfo(String packageName, int flags) throws NameNotFoundException {
        App app = device.app(packageName);
        if (app == null)
            throw new NameNotFoundException(packageName);
        ApplicationInfo info = applicationInfo(app);
        if ((flags & GET_META_DATA) != 0 && !app.allMetaData().isEmpty()) {
            info.metaData = new android.os.Bundle();
            for (java.util.Map.Entry<String, String> entry : app.allMetaData().entrySet())
                info.metaData.putString(entry.getKey(), entry.getValue());
        }
        return info;
    }

    @Override
    public CharSequence getApplicationLabel(ApplicationInfo info) {
        return info.nonLocalizedLabel != null ? info.nonLocalizedLabel : info.packageName;
    }

    @Override
    @Deprecated
    public PackageInfo getPackageInfo(String packageName, int flags) throws NameNotFoundException {
        App app = device.app(packageName);
        if (app == null)
            throw new NameNotFoundException(packageName);
        PackageInfo info = new PackageInfo();
        info.packageName = packageName;
        info.applicationInfo = applicationInfo(app);
        return info;
    }

    private static void requireTiramisu() {
        if (Build.VERSION.SDK_INT < 33)
            throw new NoSuchMethodError("The ResolveInfoFlags overloads need API level 33");
    }

    private List<ResolveInfo> resolve(Intent intent, boolean receivers) {
        List<ResolveInfo> found = new ArrayList<>();
        for (App app : device.apps()) {
            if (intent.getPackage() != null && !intent.getPackage().equals(app.packageName))
                continue;
            if (!asking.sees(app))
                continue;
            for (Component component : receivers ? app.receivers : app.activities) {
                if (!component.matches(intent))
                    continue;
                ResolveInfo info = new ResolveInfo();
                info.activityInfo = new ActivityInfo();
                info.activityInfo.packageName = app.packageName;
                info.activityInfo.name = component.className;
                info.activityInfo.exported = component.exported;
                info.activityInfo.applicationInfo = applicationInfo(app);
                found.add(info);
            }
        }
        return found;
    }

    private static ApplicationInfo applicationInfo(App app) {
        ApplicationInfo info = new ApplicationInfo();
        info.packageName = app.packageName;
        info.nonLocalizedLabel = app.label;
        info.uid = app.uid;
        info.targetSdkVersion = Build.VERSION.SDK_INT;
        return info;
    }
}
