// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane;

import java.util.ArrayList;
import java.util.Collection;
import java.util.List;

/**
 * A distributor event kept until a connector of the application handled it:
 * one that came while no connector of this process had registered its token
 * waits for one to register; one handed to a live connector is kept until
 * the library reports it handled, so that a process that dies in between
 * still has it at its next start. Persisted as one preferences string per
 * registration: a header "1 COUNT", then one line per event, every field
 * base64 so that no text can break the lines apart. An endpoint carries the
 * id still to acknowledge, if any.
 */
final class KeptBroadcast {
    static final char ENDPOINT = 'E';
    static final char FAILED = 'F';
    static final char MESSAGE = 'M';
    static final char UNREGISTERED = 'U';

    final char kind;
    /** The endpoint or the reason. */
    final String text;
    final byte[] body;
    /** The message id, or the endpoint's id still to acknowledge; "" for none. */
    String id;
    /** Handed to the library, which has not reported it handled yet; memory only. */
    boolean inFlight;
    /** Written to the preferences (read from them, or a write that held it succeeded); memory only. */
    boolean onDisk;

    private KeptBroadcast(char kind, String text, byte[] body, String id) {
        this.kind = kind;
        this.text = text;
        this.body = body;
        this.id = id;
    }

    static KeptBroadcast endpoint(String endpoint, String unacknowledgedId) {
        return new KeptBroadcast(ENDPOINT, endpoint, null, unacknowledgedId);
    }

    static KeptBroadcast failed(String reason) {
        return new KeptBroadcast(FAILED, reason, null, "");
    }

    static KeptBroadcast message(byte[] body, String id) {
        return new KeptBroadcast(MESSAGE, "", body, id);
    }

    static KeptBroadcast unregistered() {
        return new KeptBroadcast(UNREGISTERED, "", null, "");
    }

    /** The event as the application's PushHook is given it. */
    PushEvent event() {
        switch (kind) {
        case ENDPOINT:
            return new PushEvent(PushEvent.NEW_ENDPOINT, text, null, "");
        case FAILED:
            return new PushEvent(PushEvent.REGISTRATION_FAILED, text, null, "");
        case MESSAGE:
            return new PushEvent(PushEvent.MESSAGE, "", body, id);
        default:
            return new PushEvent(PushEvent.UNREGISTERED, "", null, "");
        }
    }

    /** The native call that hands this event to the connector of coreToken. */
    Runnable delivery(String coreToken) {
        switch (kind) {
        case ENDPOINT:
            return () -> MessageReceiver.newEndpoint(coreToken, text);
        case FAILED:
            return () -> MessageReceiver.registrationFailed(coreToken, text);
        case MESSAGE:
            return () -> MessageReceiver.message(coreToken, body, id);
        default:
            return () -> MessageReceiver.unregistered(coreToken);
        }
    }

    static String encode(Collection<KeptBroadcast> kept) {
        StringBuilder out = new StringBuilder("1 ").append(kept.size());
        for (KeptBroadcast broadcast : kept) {
            out.append('\n').append(broadcast.kind);
            switch (broadcast.kind) {
            case ENDPOINT:
            case FAILED:
                out.append(' ').append(Base64.encode(broadcast.text.getBytes(Utf8.CHARSET)));
                if (broadcast.kind == ENDPOINT && !broadcast.id.isEmpty())
                    out.append(' ').append(Base64.encode(broadcast.id.getBytes(Utf8.CHARSET)));
                break;
            case MESSAGE:
                out.append(' ').append(Base64.encode(broadcast.body));
                out.append(' ').append(Base64.encode(broadcast.id.getBytes(Utf8.CHARSET)));
                break;
            default:
                break;
            }
        }
        return out.toString();
    }

    /** Null when the value is damaged or cut short anywhere. */
    static List<KeptBroadcast> decode(String value) {
        String[] lines = value.split("\n", -1);
        String[] header = lines[0].split(" ", -1);
        if (header.length != 2 || !header[0].equals("1"))
            return null;
        int count;
        try {
            count = Integer.parseInt(header[1]);
        } catch (NumberFormatException e) {
            return null;
        }
        if (count != lines.length - 1)
            return null;
        List<KeptBroadcast> kept = new ArrayList<>(count);
        for (int i = 1; i < lines.length; ++i) {
            KeptBroadcast broadcast = decodeLine(lines[i]);
            if (broadcast == null)
                return null;
            broadcast.onDisk = true;
            kept.add(broadcast);
        }
        return kept;
    }

    private static KeptBroadcast decodeLine(String line) {
        String[] fields = line.split(" ", -1);
        if (fields[0].length() != 1)
            return null;
        switch (fields[0].charAt(0)) {
        case ENDPOINT: {
            byte[] text = fields.length == 2 || fields.length == 3 ? Base64.decode(fields[1]) : null;
            byte[] id = fields.length == 3 ? Base64.decode(fields[2]) : new byte[0];
            if (text == null || id == null)
                return null;
            return endpoint(new String(text, Utf8.CHARSET), new String(id, Utf8.CHARSET));
        }
        case FAILED: {
            byte[] text = fields.length == 2 ? Base64.decode(fields[1]) : null;
            return text == null ? null : failed(new String(text, Utf8.CHARSET));
        }
        case MESSAGE: {
            byte[] body = fields.length == 3 ? Base64.decode(fields[1]) : null;
            byte[] id = fields.length == 3 ? Base64.decode(fields[2]) : null;
            if (body == null || id == null)
                return null;
            return message(body, new String(id, Utf8.CHARSET));
        }
        case UNREGISTERED:
            return fields.length == 1 ? unregistered() : null;
        default:
            return null;
        }
    }
}
