// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane;

/**
 * The calls into libcorvane, bound by its JNI_OnLoad. Any thread may make
 * them: the library hands each event to the Qt application thread.
 */
public final class MessageReceiver {
    private MessageReceiver() {
    }

    public static native void newEndpoint(String token, String endpoint);

    public static native void registrationFailed(String token, String reason);

    public static native void unregistered(String token);

    public static native void message(String token, byte[] message, String messageId);
}
