// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.testing.device;

import android.app.Activity;
import android.content.Intent;

/**
 * A started activity as the system keeps it: how it was started (so that it
 * can be re-created, after a configuration change or process death, with the
 * same intent, caller and request), and the instance that stands for it now.
 */
final class ActivityRecord {
    final Component component;
    final Intent intent;
    final String callingPackage;
    /** The record of the activity that waits for this one's result, or null. */
    final ActivityRecord caller;
    final int requestCode;
    Activity instance;
    /** Set while an instance is replaced, so that the old one's end delivers nothing. */
    boolean replacing;

    ActivityRecord(Component component, Intent intent, String callingPackage, ActivityRecord caller, int requestCode) {
        this.component = component;
        this.intent = intent;
        this.callingPackage = callingPackage;
        this.caller = caller;
        this.requestCode = requestCode;
    }
}
