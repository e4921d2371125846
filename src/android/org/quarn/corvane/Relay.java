// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane;

import android.content.BroadcastReceiver;
import android.util.Log;

import java.util.HashMap;
import java.util.Map;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.ScheduledExecutorService;
import java.util.concurrent.TimeUnit;

/**
 * The one thread that calls the library's natives, in the order the events
 * were taken. The library hands each event on to its connectors' thread; a
 * thread of its own keeps onReceive short and keeps every call out of the
 * library's own calls into Java (register, unregister), which must never be
 * answered re-entrantly.
 *
 * An event handed over with an outcome gets a ticket, which the library
 * takes (ticket()) while the native runs and gives back once a connector
 * handled the event (handled()); a broadcast stays open until then, or
 * until BOUND_MS have passed. An event the library did not take a ticket
 * for reached no connector.
 */
final class Relay {
    /**
     * How long a broadcast is held for the library's report: well inside
     * the 10 s a receiver has before Android reports the application as not
     * responding, and before a process whose last component ended is frozen.
     */
    static final long BOUND_MS = 5000;

    /** What becomes of an event handed over. */
    interface Outcome {
        /** A connector handled it (taken), or none held its token. */
        void handled(boolean taken);

        /** No report came within the bound; a report may still come later. */
        void unanswered();
    }

    private static final class Open {
        final Outcome outcome;
        BroadcastReceiver.PendingResult pending;

        Open(Outcome outcome, BroadcastReceiver.PendingResult pending) {
            this.outcome = outcome;
            this.pending = pending;
        }
    }

    private static final ExecutorService thread = Executors.newSingleThreadExecutor(runnable -> {
        Thread made = new Thread(runnable, "corvane-relay");
        made.setDaemon(true);
        return made;
    });
    private static final ScheduledExecutorService timer = Executors.newSingleThreadScheduledExecutor(runnable -> {
        Thread made = new Thread(runnable, "corvane-bound");
        made.setDaemon(true);
        return made;
    });
    private static final Map<Long, Open> open = new HashMap<>();
    private static long lastTicket;
    /** The ticket of the event being handed over on the relay thread, 0 for none; taken once. */
    private static long offered;
    private static boolean taken;

    private Relay() {
    }

    /** An event whose outcome nobody waits for. */
    static void post(Runnable delivery) {
        thread.execute(() -> run(delivery));
    }

    /** The same, holding a broadcast open until it ran. */
    static void post(Runnable delivery, BroadcastReceiver.PendingResult pending) {
        thread.execute(() -> {
            try {
                run(delivery);
            } finally {
                pending.finish();
            }
        });
    }

    /** An event whose outcome is reported; pending (may be null) is finished with it. */
    static void deliver(Runnable delivery, Outcome outcome, BroadcastReceiver.PendingResult pending) {
        long ticket;
        synchronized (open) {
            ticket = ++lastTicket;
            open.put(ticket, new Open(outcome, pending));
        }
        // From the broadcast's arrival: the platform's limit counts from there.
        timer.schedule(() -> unanswered(ticket), BOUND_MS, TimeUnit.MILLISECONDS);
        thread.execute(() -> {
            boolean wasTaken;
            synchronized (open) {
                offered = ticket;
                taken = false;
            }
            run(delivery);
            synchronized (open) {
                offered = 0;
                wasTaken = taken;
            }
            if (!wasTaken)
                handled(ticket, false);
        });
    }

    /** Called by the library from within a native, on the relay thread. */
    static long ticket() {
        synchronized (open) {
            if (offered == 0 || taken)
                return 0;
            taken = true;
            return offered;
        }
    }

    /** Called by the library once a connector handled the event, or none could. */
    static void handled(long ticket, boolean byConnector) {
        Open ended;
        synchronized (open) {
            ended = open.remove(ticket);
        }
        if (ended != null)
            end(ended, () -> ended.outcome.handled(byConnector));
    }

    private static void unanswered(long ticket) {
        Open late;
        synchronized (open) {
            late = open.get(ticket);
        }
        if (late != null)
            end(late, late.outcome::unanswered);
    }

    /** Tells the outcome, then lets the broadcast end (once). */
    private static void end(Open event, Runnable tell) {
        try {
            tell.run();
        } catch (RuntimeException e) {
            Log.e(Protocol.TAG, "Taking the outcome of an event failed", e);
        }
        BroadcastReceiver.PendingResult pending;
        synchronized (open) {
            pending = event.pending;
            event.pending = null;
        }
        if (pending != null)
            pending.finish();
    }

    private static void run(Runnable delivery) {
        try {
            delivery.run();
        } catch (RuntimeException | LinkageError e) {
            Log.e(Protocol.TAG, "Handing an event to the library failed", e);
        }
    }
}
