// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane;

import java.nio.charset.Charset;

final class Utf8 {
    static final Charset CHARSET = Charset.forName("UTF-8");

    private Utf8() {
    }

    /** Bytes of the UTF-8 form; a lone surrogate counts as the three bytes of its replacement. */
    static int length(String text) {
        int bytes = 0;
        for (int i = 0; i < text.length(); ++i)
            bytes += charLength(text, i);
        return bytes;
    }

    /** The longest start of text whose UTF-8 form fits in maxBytes, never ending inside a character. */
    static String cut(String text, int maxBytes) {
        int bytes = 0;
        int i = 0;
        while (i < text.length()) {
            int length = charLength(text, i);
            int units = length == 4 ? 2 : 1;
            if (bytes + length > maxBytes)
                break;
            bytes += length;
            i += units;
        }
        return text.substring(0, i);
    }

    /** UTF-8 bytes of the character starting at index i; 4 for a surrogate pair (the low half counts 0). */
    private static int charLength(String text, int i) {
        char c = text.charAt(i);
        if (c < 0x80)
            return 1;
        if (c < 0x800)
            return 2;
        if (Character.isHighSurrogate(c) && i + 1 < text.length() && Character.isLowSurrogate(text.charAt(i + 1)))
            return 4;
        if (Character.isLowSurrogate(c) && i > 0 && Character.isHighSurrogate(text.charAt(i - 1)))
            return 0;
        return 3;
    }
}
