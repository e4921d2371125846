// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane;

/** RFC 4648 base64 with padding, decoded strictly; java.util.Base64 needs API level 26. */
final class Base64 {
    private static final char[] ALPHABET =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/".toCharArray();

    private Base64() {
    }

    static String encode(byte[] data) {
        StringBuilder out = new StringBuilder((data.length + 2) / 3 * 4);
        for (int i = 0; i < data.length; i += 3) {
            int b0 = data[i] & 0xff;
            int b1 = i + 1 < data.length ? data[i + 1] & 0xff : 0;
            int b2 = i + 2 < data.length ? data[i + 2] & 0xff : 0;
            out.append(ALPHABET[b0 >> 2]);
            out.append(ALPHABET[((b0 & 3) << 4) | (b1 >> 4)]);
            out.append(i + 1 < data.length ? ALPHABET[((b1 & 15) << 2) | (b2 >> 6)] : '=');
            out.append(i + 2 < data.length ? ALPHABET[b2 & 63] : '=');
        }
        return out.toString();
    }

    /** Null for anything that is not canonical base64. */
    static byte[] decode(String text) {
        if (text.length() % 4 != 0)
            return null;
        int padding = text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0;
        byte[] out = new byte[text.length() / 4 * 3 - padding];
        int o = 0;
        for (int i = 0; i < text.length(); i += 4) {
            int last = i + 4 == text.length() ? padding : 0;
            int value = 0;
            for (int j = 0; j < 4; ++j) {
                int digit = j >= 4 - last ? 0 : digit(text.charAt(i + j));
                if (digit < 0 || (j >= 4 - last && text.charAt(i + j) != '='))
                    return null;
                value = (value << 6) | digit;
            }
            // Bits below the last byte must be zero, so each value has one spelling.
            if ((last == 1 && (value & 0xff) != 0) || (last == 2 && (value & 0xffff) != 0))
                return null;
            out[o++] = (byte) (value >> 16);
            if (last < 2)
                out[o++] = (byte) (value >> 8);
            if (last < 1)
                out[o++] = (byte) value;
        }
        return out;
    }

    private static int digit(char c) {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    }
}
