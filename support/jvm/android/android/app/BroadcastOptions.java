// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package android.app;

import android.os.Build;
import android.os.Bundle;
import org.quarn.corvane.standin.Since;

@Since(34)
public class BroadcastOptions {
    private static final String SHARE_IDENTITY = "android:broadcast.shareIdentity";

    private boolean shareIdentity;

    private BroadcastOptions() {
    }

    private static void require() {
        if (Build.VERSION.SDK_INT < 34)
            throw new NoSuchMethodError("BroadcastOptions needs API level 34");
    }

    public static BroadcastOptions makeBasic() {
        require();
        return new BroadcastOptions();
    }

    public BroadcastOptions setShareIdentityEnabled(boolean enabled) {
        require();
        shareIdentity = enabled;
        return this;
    }

    public boolean isShareIdentityEnabled() {
        require();
        return shareIdentity;
    }

    public Bundle toBundle() {
        require();
        Bundle bundle = new Bundle();
        bundle.putBoolean(SHARE_IDENTITY, shareIdentity);
        return bundle;
    }

    public static BroadcastOptions fromBundle(Bundle options) {
        require();
        BroadcastOptions made = new BroadcastOptions();
        made.shareIdentity = options != null && options.getBoolean(SHARE_IDENTITY);
        return made;
    }
}
