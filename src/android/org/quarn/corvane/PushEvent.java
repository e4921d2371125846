// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane;

/** An event a distributor sent, as a PushHook is given it. */
public final class PushEvent {
    public static final int NEW_ENDPOINT = 1;
    public static final int REGISTRATION_FAILED = 2;
    public static final int MESSAGE = 3;
    public static final int UNREGISTERED = 4;

    private final int kind;
    private final String text;
    private final byte[] message;
    private final String messageId;

    PushEvent(int kind, String text, byte[] message, String messageId) {
        this.kind = kind;
        this.text = text;
        this.message = message;
        this.messageId = messageId;
    }

    public int kind() {
        return kind;
    }

    /** The endpoint of a NEW_ENDPOINT, the reason of a REGISTRATION_FAILED; "" otherwise. */
    public String text() {
        return text;
    }

    /** A MESSAGE's body, encrypted as the distributor delivered it; a copy, null for other events. */
    public byte[] encryptedMessage() {
        return message == null ? null : message.clone();
    }

    /** A MESSAGE's id, "" for none. */
    public String messageId() {
        return messageId;
    }
}
