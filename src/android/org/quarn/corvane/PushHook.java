// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane;

import android.content.Context;

/**
 * The application's own Java code for an event that comes while no
 * connector of its process holds the registration (the broadcast started the
 * process, or Qt has not built its connectors): to show a notification
 * without starting Qt. Named in the manifest's application element as
 * <meta-data android:name="org.quarn.corvane.HOOK" android:value="CLASS" />;
 * the class needs a public constructor without arguments.
 *
 * Called on a thread of Corvane's own, never the main thread, once per
 * event, after the event is kept on disk for the connector. A message comes
 * as the distributor delivered it, encrypted (RFC 8291): its keys live in the
 * connector's state file, which only the library reads, through Qt.
 */
public interface PushHook {
    /**
     * Returns true when the hook took the event for good: a message is then
     * acknowledged and not handed to the connector. Every other event, and
     * a message it returns false for, waits for the connector.
     */
    boolean onPushEvent(Context context, String serviceName, PushEvent event);
}
