// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.testing.android;

import android.content.Context;

import org.quarn.corvane.PushEvent;
import org.quarn.corvane.PushHook;

import java.util.Base64;

/** An application's PushHook that records each call and takes messages when told to. */
public final class RecordingHook implements PushHook {
    /** "thread service kind text|- body-base64|- id|-" per call. */
    static final Lines calls = new Lines();
    static volatile boolean takes;

    @Override
    public boolean onPushEvent(Context context, String serviceName, PushEvent event) {
        byte[] body = event.encryptedMessage();
        calls.add(Thread.currentThread().getName() + " " + serviceName + " " + event.kind() + " "
                + (event.text().isEmpty() ? "-" : event.text()) + " "
                + (body == null ? "-" : Base64.getEncoder().encodeToString(body)) + " "
                + (event.messageId().isEmpty() ? "-" : event.messageId()));
        return takes;
    }
}
