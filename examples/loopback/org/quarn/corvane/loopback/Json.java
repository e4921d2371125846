// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.loopback;

import java.math.BigDecimal;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * Just enough JSON (RFC 8259) to read a JWT's header and claims: objects,
 * arrays, strings, numbers (as BigDecimal), true, false and null.
 */
final class Json {
    // JWTs are flat; a deep nest is an attack on the stack, not a JWT.
    private static final int MAX_DEPTH = 16;

    private final String text;
    private int position;

    private Json(String text) {
        this.text = text;
    }

    /** The object that is the whole text, or null when the text is anything else. */
    static Map<String, Object> parseObject(String text) {
        Json json = new Json(text);
        try {
            json.skipSpace();
            if (json.peek() != '{')
                return null;
            @SuppressWarnings("unchecked")
            Map<String, Object> object = (Map<String, Object>) json.value(0);
            json.skipSpace();
            return json.position == text.length() ? object : null;
        } catch (IllegalArgumentException e) {
            return null;
        }
    }

    private Object value(int depth) {
        if (depth > MAX_DEPTH)
            throw new IllegalArgumentException("too deep");
        skipSpace();
        char c = peek();
        switch (c) {
        case '{':
            return object(depth);
        case '[':
            return array(depth);
        case '"':
            return string();
        case 't':
            return literal("true", Boolean.TRUE);
        case 'f':
            return literal("false", Boolean.FALSE);
        case 'n':
            return literal("null", null);
        default:
            return number();
        }
    }

    private Map<String, Object> object(int depth) {
        Map<String, Object> object = new LinkedHashMap<>();
        expect('{');
        skipSpace();
        if (peek() == '}') {
            ++position;
            return object;
        }
        while (true) {
            skipSpace();
            String name = string();
            skipSpace();
            expect(':');
            object.put(name, value(depth + 1));
            skipSpace();
            if (peek() == '}') {
                ++position;
                return object;
            }
            expect(',');
        }
    }

    private List<Object> array(int depth) {
        List<Object> array = new ArrayList<>();
        expect('[');
        skipSpace();
        if (peek() == ']') {
            ++position;
            return array;
        }
        while (true) {
            array.add(value(depth + 1));
            skipSpace();
            if (peek() == ']') {
                ++position;
                return array;
            }
            expect(',');
        }
    }

    private String string() {
        expect('"');
        StringBuilder out = new StringBuilder();
        while (true) {
            char c = next();
            if (c == '"')
                return out.toString();
            if (c < 0x20)
                throw new IllegalArgumentException("control character in a string");
            if (c != '\\') {
                out.append(c);
                continue;
            }
            char escaped = next();
            switch (escaped) {
            case '"', '\\', '/' -> out.append(escaped);
            case 'b' -> out.append('\b');
            case 'f' -> out.append('\f');
            case 'n' -> out.append('\n');
            case 'r' -> out.append('\r');
            case 't' -> out.append('\t');
            case 'u' -> {
                String hex = position + 4 <= text.length() ? text.substring(position, position + 4) : "";
                if (!hex.matches("[0-9a-fA-F]{4}"))
                    throw new IllegalArgumentException("bad \\u escape");
                out.append((char) Integer.parseInt(hex, 16));
                position += 4;
            }
            default -> throw new IllegalArgumentException("unknown escape");
            }
        }
    }

    private BigDecimal number() {
        int start = position;
        while (position < text.length() && "+-0123456789.eE".indexOf(text.charAt(position)) >= 0)
            ++position;
        String number = text.substring(start, position);
        if (!number.matches("-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?"))
            throw new IllegalArgumentException("not a number");
        return new BigDecimal(number);
    }

    private Object literal(String word, Object result) {
        if (!text.startsWith(word, position))
            throw new IllegalArgumentException("unknown literal");
        position += word.length();
        return result;
    }

    private void skipSpace() {
        while (position < text.length() && " \t\r\n".indexOf(text.charAt(position)) >= 0)
            ++position;
    }

    private char peek() {
        if (position >= text.length())
            throw new IllegalArgumentException("unexpected end");
        return text.charAt(position);
    }

    private char next() {
        char c = peek();
        ++position;
        return c;
    }

    private void expect(char c) {
        if (next() != c)
            throw new IllegalArgumentException("expected " + c);
    }
}
