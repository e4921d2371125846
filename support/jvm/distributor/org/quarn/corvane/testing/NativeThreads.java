// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.testing;

import org.quarn.corvane.MessageReceiver;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicReference;

/**
 * Calls the receiver natives from several Java threads at once, the way
 * distributor broadcasts arrive. Call n of thread t uses the id "t<t>-<n>".
 * Returns once every thread has finished; throws if any call threw.
 */
public final class NativeThreads {
    public static final String ENDPOINT_BASE = "https://push.example.net/";

    private NativeThreads() {
    }

    private interface Call {
        void run(int thread, int n, String id);
    }

    /** Each call: message(token, UTF-8 bytes of id, id). */
    public static void fireMessages(int threads, int perThread, String token) throws InterruptedException {
        run(threads, perThread, (thread, n, id) -> message(token, id));
    }

    /** Cycles newEndpoint(token, ENDPOINT_BASE + id), message, registrationFailed(token, id), unregistered. */
    public static void fireMixed(int threads, int perThread, String token) throws InterruptedException {
        run(threads, perThread, (thread, n, id) -> {
            switch (n % 4) {
            case 0:
                MessageReceiver.newEndpoint(token, ENDPOINT_BASE + id);
                break;
            case 1:
                message(token, id);
                break;
            case 2:
                MessageReceiver.registrationFailed(token, id);
                break;
            default:
                MessageReceiver.unregistered(token);
                break;
            }
        });
    }

    private static void message(String token, String id) {
        MessageReceiver.message(token, id.getBytes(StandardCharsets.UTF_8), id);
    }

    private static void run(int threads, int perThread, Call call) throws InterruptedException {
        if (threads < 1 || perThread < 0)
            throw new IllegalArgumentException("Need at least one thread and no negative count");
        CountDownLatch start = new CountDownLatch(1);
        AtomicReference<Throwable> failure = new AtomicReference<>();
        List<Thread> started = new ArrayList<>();
        for (int t = 0; t < threads; ++t) {
            final int thread = t;
            Thread worker = new Thread(() -> {
                try {
                    start.await();
                    for (int n = 0; n < perThread; ++n)
                        call.run(thread, n, "t" + thread + "-" + n);
                } catch (Throwable e) {
                    failure.compareAndSet(null, e);
                }
            }, "NativeThreads-" + t);
            worker.start();
            started.add(worker);
        }
        // Released together so the calls overlap as much as they can.
        start.countDown();
        for (Thread worker : started)
            worker.join();
        if (failure.get() != null)
            throw new RuntimeException("A native call failed: " + failure.get(), failure.get());
    }
}
