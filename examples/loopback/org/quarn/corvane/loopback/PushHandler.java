// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.loopback;

import com.sun.net.httpserver.Headers;
import com.sun.net.httpserver.HttpExchange;
import com.sun.net.httpserver.HttpHandler;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.URLDecoder;
import java.nio.charset.StandardCharsets;
import java.util.Map;

/**
 * Push message delivery (RFC 8030 §5): a POST of an "aes128gcm" body of at
 * most 4096 bytes to /message?token=T becomes a call of
 * MessageReceiver.message on the HTTP thread, answered with 201 and the
 * message's Location. Every other request is refused with a one-line reason
 * and nothing is delivered.
 *
 * <p>Only /message is served, not the /UP form of the endpoint that
 * registration reports: libcorvane rewrites /UP? to /message? before it hands
 * the endpoint to the application, so a sender that uses /UP did not get its
 * endpoint from the connector, and a 404 says so rather than hiding it.
 */
final class PushHandler implements HttpHandler {
    private static final String PUSH_PATH = "/message";
    private static final String CONTENT_CODING = "aes128gcm";

    private final LoopbackService service;

    PushHandler(LoopbackService service) {
        this.service = service;
    }

    @Override
    public void handle(HttpExchange exchange) throws IOException {
        try {
            String messageId = accept(exchange);
            Headers headers = exchange.getResponseHeaders();
            headers.set("Location", PUSH_PATH + "/" + messageId);
            // Nothing is kept: a message is delivered at once or not at all.
            headers.set("TTL", "0");
            exchange.sendResponseHeaders(201, -1);
        } catch (Refusal refusal) {
            refuse(exchange, refusal);
        } finally {
            exchange.close();
        }
    }

    private String accept(HttpExchange exchange) throws Refusal, IOException {
        String path = exchange.getRequestURI().getPath();
        if (!PUSH_PATH.equals(path))
            throw new Refusal(404, "No push resource at " + path + "; push to /message?token=...");
        String method = exchange.getRequestMethod();
        if (!method.equals("POST"))
            throw new Refusal(405, "Method " + method + " not allowed; push with POST", Map.of("Allow", "POST"));

        String token = queryParameter(exchange.getRequestURI().getRawQuery(), "token");
        if (token == null)
            throw new Refusal(404, "No token in the push resource");
        LoopbackService.Registration registration = service.registration(token);
        if (registration == null)
            throw new Refusal(404, "Unknown or unregistered token");

        Headers headers = exchange.getRequestHeaders();
        if (registration.requiresVapid())
            VapidKeys.check(headers.getFirst("Authorization"), registration, service.origin(),
                    System.currentTimeMillis() / 1000);

        String coding = headers.getFirst("Content-Encoding");
        if (coding == null)
            throw new Refusal(400, "No Content-Encoding; messages must be aes128gcm");
        if (!coding.trim().equalsIgnoreCase(CONTENT_CODING))
            throw new Refusal(400, "Content-Encoding " + coding + " not supported; messages must be aes128gcm");
        String ttl = headers.getFirst("TTL");
        if (ttl != null && !ttl.trim().matches("[0-9]{1,10}"))
            throw new Refusal(400, "TTL is not a number of seconds");

        byte[] body = readBody(exchange);
        try {
            return service.deliver(token, body);
        } catch (RuntimeException | LinkageError e) {
            // Typically a library that is not loaded: the natives are unbound.
            throw new Refusal(500, "The message could not be handed to the receiver: " + e);
        }
    }

    // Reads one byte past the limit at most, so an oversized body is known
    // without being taken in.
    private static byte[] readBody(HttpExchange exchange) throws Refusal, IOException {
        String length = exchange.getRequestHeaders().getFirst("Content-Length");
        String digits = length == null ? "" : length.trim();
        // Ten digits and more are too many for an int, and for the limit anyway.
        boolean declaredTooLarge = digits.matches("[0-9]+")
                && (digits.length() > 9 || Integer.parseInt(digits) > LoopbackService.MAX_MESSAGE_SIZE);
        if (declaredTooLarge)
            throw tooLarge();
        try (InputStream in = exchange.getRequestBody()) {
            byte[] body = in.readNBytes(LoopbackService.MAX_MESSAGE_SIZE + 1);
            if (body.length > LoopbackService.MAX_MESSAGE_SIZE)
                throw tooLarge();
            return body;
        }
    }

    private static Refusal tooLarge() {
        return new Refusal(413, "Message larger than " + LoopbackService.MAX_MESSAGE_SIZE + " bytes");
    }

    private static String queryParameter(String rawQuery, String name) {
        if (rawQuery == null)
            return null;
        for (String pair : rawQuery.split("&")) {
            int equals = pair.indexOf('=');
            String key = equals < 0 ? pair : pair.substring(0, equals);
            if (key.equals(name) && equals >= 0) {
                try {
                    return URLDecoder.decode(pair.substring(equals + 1), StandardCharsets.UTF_8);
                } catch (IllegalArgumentException e) {
                    return null; // a broken %-escape names no token
                }
            }
        }
        return null;
    }

    private static void refuse(HttpExchange exchange, Refusal refusal) throws IOException {
        byte[] body = (refusal.reason() + "\n").getBytes(StandardCharsets.UTF_8);
        Headers headers = exchange.getResponseHeaders();
        headers.set("Content-Type", "text/plain; charset=utf-8");
        refusal.headers.forEach(headers::set);
        exchange.sendResponseHeaders(refusal.status, body.length);
        try (OutputStream out = exchange.getResponseBody()) {
            out.write(body);
        }
    }
}
