// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane;

/** The names of the UnifiedPush Android protocol (AND_3.0.0) and the limits it sets. */
final class Protocol {
    static final String TAG = "Corvane";

    // Sent to the distributor.
    static final String REGISTER = "org.unifiedpush.android.distributor.REGISTER";
    static final String UNREGISTER = "org.unifiedpush.android.distributor.UNREGISTER";
    static final String MESSAGE_ACK = "org.unifiedpush.android.distributor.MESSAGE_ACK";

    // Received from it.
    static final String NEW_ENDPOINT = "org.unifiedpush.android.connector.NEW_ENDPOINT";
    static final String REGISTRATION_FAILED = "org.unifiedpush.android.connector.REGISTRATION_FAILED";
    static final String MESSAGE = "org.unifiedpush.android.connector.MESSAGE";
    static final String UNREGISTERED = "org.unifiedpush.android.connector.UNREGISTERED";

    static final String EXTRA_TOKEN = "token";
    static final String EXTRA_PI = "pi";
    static final String EXTRA_VAPID = "vapid";
    static final String EXTRA_MESSAGE = "message";
    static final String EXTRA_BYTES_MESSAGE = "bytesMessage";
    static final String EXTRA_ID = "id";
    static final String EXTRA_ENDPOINT = "endpoint";
    static final String EXTRA_REASON = "reason";

    /** The package the identifying PendingIntent points at; it is never sent. */
    static final String DUMMY_APP = "org.unifiedpush.dummy_app";
    static final String LINK_URI = "unifiedpush://link";

    /** The reason the Java side gives when it did not send a REGISTER with a malformed key. */
    static final String INVALID_VAPID_KEY = "INVALID_VAPID_KEY";

    static final int MAX_DESCRIPTION_BYTES = 100;
    static final int MAX_ID_BYTES = 100;
    static final int MAX_ENDPOINT_BYTES = 1000;
    static final int MAX_MESSAGE_BYTES = 4096;

    private Protocol() {
    }

    /** The action without its prefix, for log lines. */
    static String shortName(String action) {
        return action.substring(action.lastIndexOf('.') + 1);
    }
}
