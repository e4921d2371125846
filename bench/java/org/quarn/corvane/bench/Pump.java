// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.bench;

import org.quarn.corvane.MessageReceiver;

/**
 * Delivers push messages the way the application's receiver does on Android:
 * from Java, through the static "message" native. One call from the benchmark
 * delivers a whole batch, so the native C++-to-Java hop is paid once per batch
 * and the Java-to-native crossing once per message.
 */
public final class Pump {
    private Pump() {
    }

    /** Delivers count messages, cycling through messages; messageId may be null. */
    public static void run(String token, byte[][] messages, String messageId, int count) {
        int next = 0;
        for (int i = 0; i < count; ++i) {
            MessageReceiver.message(token, messages[next], messageId);
            if (++next == messages.length)
                next = 0;
        }
    }
}
