// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package android.net;

import android.os.Parcelable;

/** Only what a deep link such as unifiedpush://link needs: scheme and host. */
public abstract class Uri implements Parcelable {
    Uri() {
    }

    public static Uri parse(String uriString) {
        if (uriString == null)
            throw new NullPointerException("uriString");
        return new StringUri(uriString);
    }

    public abstract String getScheme();

    public abstract String getHost();

    private static final class StringUri extends Uri {
        private final String text;

        StringUri(String text) {
            this.text = text;
        }

        @Override
        public String getScheme() {
            int colon = text.indexOf(':');
            return colon > 0 ? text.substring(0, colon) : null;
        }

        @Override
        public String getHost() {
            int start = text.indexOf("://");
            if (start < 0)
                return null;
            start += 3;
            int end = start;
            while (end < text.length() && "/?#:".indexOf(text.charAt(end)) < 0)
                ++end;
            return text.substring(start, end);
        }

        @Override
        public String toString() {
            return text;
        }
    }
}
