// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.loopback;

/**
 * The loopback distributor of corvane-demo, which runs in the program that
 * hosts this VM: the program registers these natives before it loads
 * libcorvane. LoopbackReceiver relays the application's requests to them;
 * the distributor answers later, through LoopbackDevice, as a distributor
 * app would.
 */
public final class LoopbackNatives {
    private LoopbackNatives() {
    }

    /** token: the one the application sent; vapidPublicKey is "" when the registration has none. */
    public static native void register(String token, String vapidPublicKey);

    public static native void unregister(String token);

    public static native void acknowledge(String token, String messageId);
}
