// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.loopback;

import com.sun.net.httpserver.HttpServer;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.nio.charset.StandardCharsets;
import java.security.interfaces.ECPublicKey;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.UUID;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.ThreadFactory;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;

import org.quarn.corvane.MessageReceiver;

/**
 * A minimal push service in the manner of RFC 8030, reachable on 127.0.0.1
 * only. Registrations live in memory: a restarted process registers again,
 * which libcorvane does by itself for a connector with a stored token.
 *
 * <p>The port is ephemeral unless the system property
 * {@code corvane.loopback.port} names one.
 */
public final class LoopbackService {
    public static final String DISTRIBUTOR_NAME = "org.quarn.corvane.loopback";
    public static final String PORT_PROPERTY = "corvane.loopback.port";

    static final int MAX_MESSAGE_SIZE = 4096;
    private static final int KEPT_DELIVERIES = 1024;
    private static final int HTTP_THREADS = 4;
    private static final long STOP_WAIT_SECONDS = 5;

    private static LoopbackService running; // guarded by LoopbackService.class

    /** The VAPID key bytes and their parsed form; both null without VAPID. */
    record Registration(byte[] vapidKey, ECPublicKey vapidPublicKey) {
        boolean requiresVapid() {
            return vapidPublicKey != null;
        }
    }

    private static final class Delivery {
        final String token;
        boolean acknowledged;

        Delivery(String token) {
            this.token = token;
        }
    }

    private final HttpServer server;
    private final ExecutorService httpThreads;
    // One thread, so that answers keep the order of the calls they answer.
    private final ExecutorService answers;
    private final String origin;
    private final Map<String, Registration> registrations = new ConcurrentHashMap<>();
    // The most recent deliveries only, so a long run does not grow without end.
    private final Map<String, Delivery> deliveries = new LinkedHashMap<>() {
        private static final long serialVersionUID = 1L;

        @Override
        protected boolean removeEldestEntry(Map.Entry<String, Delivery> eldest) {
            return size() > KEPT_DELIVERIES;
        }
    };

    private LoopbackService(int port) throws IOException {
        InetAddress loopback = InetAddress.getByAddress(new byte[] {127, 0, 0, 1});
        server = HttpServer.create(new InetSocketAddress(loopback, port), 16);
        httpThreads = Executors.newFixedThreadPool(HTTP_THREADS, daemonThreads("corvane-loopback-http"));
        answers = Executors.newSingleThreadExecutor(daemonThreads("corvane-loopback-answers"));
        origin = "http://127.0.0.1:" + server.getAddress().getPort();
        server.createContext("/", new PushHandler(this));
        server.setExecutor(httpThreads);
        server.start();
    }

    /** The running service, started on the first call. */
    public static synchronized LoopbackService instance() {
        if (running == null) {
            int port = Integer.getInteger(PORT_PROPERTY, 0);
            try {
                running = new LoopbackService(port);
            } catch (IOException e) {
                throw new UncheckedIOException("Cannot listen on 127.0.0.1:" + port + ": " + e.getMessage(), e);
            }
        }
        return running;
    }

    /**
     * Stops the service if it runs and waits, for a few seconds at most, until
     * no thread of it can call into the library any more.
     */
    public static void shutdown() throws InterruptedException {
        LoopbackService service;
        synchronized (LoopbackService.class) {
            service = running;
            running = null;
        }
        if (service == null)
            return;
        service.server.stop(0);
        service.httpThreads.shutdown();
        service.answers.shutdown();
        service.httpThreads.awaitTermination(STOP_WAIT_SECONDS, TimeUnit.SECONDS);
        service.answers.awaitTermination(STOP_WAIT_SECONDS, TimeUnit.SECONDS);
    }

    /** The token that acknowledged the message with this id, or null if none did (yet). */
    public static String acknowledgedBy(String messageId) {
        LoopbackService service;
        synchronized (LoopbackService.class) {
            service = running;
        }
        return service == null ? null : service.acknowledgement(messageId);
    }

    /** "http://127.0.0.1:PORT": the audience a VAPID JWT must name. */
    String origin() {
        return origin;
    }

    Registration registration(String token) {
        return registrations.get(token);
    }

    public void register(String token, String vapidPublicKey) {
        answers.execute(() -> {
            Registration registration;
            if (vapidPublicKey == null || vapidPublicKey.isEmpty()) {
                registration = new Registration(null, null);
            } else {
                byte[] key = VapidKeys.decodeBase64Url(vapidPublicKey);
                ECPublicKey publicKey = key == null ? null : VapidKeys.publicKey(key);
                if (publicKey == null) {
                    MessageReceiver.registrationFailed(token,
                            "The VAPID public key is not a base64url uncompressed P-256 point");
                    return;
                }
                registration = new Registration(key, publicKey);
            }
            registrations.put(token, registration);
            MessageReceiver.newEndpoint(token, origin + "/UP?token=" + percentEncode(token));
        });
    }

    public void unregister(String token) {
        answers.execute(() -> {
            registrations.remove(token);
            MessageReceiver.unregistered(token);
        });
    }

    public void acknowledge(String token, String messageId) {
        synchronized (deliveries) {
            Delivery delivery = deliveries.get(messageId);
            if (delivery != null && delivery.token.equals(token))
                delivery.acknowledged = true;
        }
    }

    /**
     * Hands a message to the library on the calling thread and returns its
     * fresh id. It is recorded first, so that an acknowledgement that comes
     * back at once finds it.
     */
    String deliver(String token, byte[] message) {
        String messageId = UUID.randomUUID().toString();
        synchronized (deliveries) {
            deliveries.put(messageId, new Delivery(token));
        }
        MessageReceiver.message(token, message, messageId);
        return messageId;
    }

    private String acknowledgement(String messageId) {
        synchronized (deliveries) {
            Delivery delivery = deliveries.get(messageId);
            return delivery != null && delivery.acknowledged ? delivery.token : null;
        }
    }

    /** RFC 3986 percent-encoding of everything but unreserved characters. */
    static String percentEncode(String text) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        for (byte b : text.getBytes(StandardCharsets.UTF_8)) {
            int c = b & 0xff;
            boolean unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                    || c == '-' || c == '.' || c == '_' || c == '~';
            if (unreserved) {
                out.write(c);
            } else {
                out.write('%');
                out.write(Character.toUpperCase(Character.forDigit(c >> 4, 16)));
                out.write(Character.toUpperCase(Character.forDigit(c & 0xf, 16)));
            }
        }
        return out.toString(StandardCharsets.US_ASCII);
    }

    // Daemon threads: a host that is done does not wait for the service.
    private static ThreadFactory daemonThreads(String name) {
        AtomicInteger count = new AtomicInteger();
        return runnable -> {
            Thread thread = new Thread(runnable, name + "-" + count.incrementAndGet());
            thread.setDaemon(true);
            return thread;
        };
    }
}
