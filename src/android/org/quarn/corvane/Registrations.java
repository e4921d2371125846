// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane;

import android.content.Context;
import android.content.Intent;
import android.content.SharedPreferences;
import android.util.Log;

import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.Iterator;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.UUID;

/**
 * What the Java side knows of the application's registrations, one instance
 * per process (per application context), persisted in the application's
 * preferences.
 *
 * The library names a registration by its token, the "core token". The
 * distributor knows it by a token of this class's own, the "wire token":
 * the protocol wants a new token after a failed registration and treats a
 * token as dead once it was unregistered, while the library may send the
 * same token again. So each registration maps its core token to the wire
 * token in use, makes a new wire token once the old one has ended, and
 * every event is translated back before a native is called. An event whose
 * token is no wire token of a registration is ignored.
 *
 * Edits of the preferences are made under this object's lock, which the
 * main thread (onReceive) and the library's thread (register) both take,
 * and written to disk after it is left, in the order they were made
 * (write()): by the library's thread for its calls, and for a broadcast on
 * Corvane's relay thread, while the broadcast is held open.
 *
 * A registration is live once the library called register for it in this
 * process. Every event is kept, in order, until a connector handled it:
 * events for a registration that is not live (the process was started by the
 * broadcast, or its connector has not registered yet) are handed over when it
 * registers; those for a live one at once, and kept until the library
 * reports them handled. Nothing is acknowledged before it is true: an
 * endpoint's id once the connector stored it, or once this class's own
 * record of it is on disk while no connector of the process could take it
 * in time; a message by the connector itself, once it was emitted.
 */
final class Registrations {
    static final int MAX_REGISTRATIONS = 64;
    static final int MAX_KEPT = 100;
    static final int MAX_ENDED = 64;
    static final String PREFERENCES = "org.quarn.corvane";
    private static final String REGISTRATION_PREFIX = "registration.";
    private static final String KEPT_PREFIX = "kept.";

    /** A process has one application context; the simulated device of the tests makes one per process it starts. */
    private static final Map<Context, Registrations> byApplication = new HashMap<>();

    private static final class Entry {
        final String coreToken;
        /** Null once the distributor's registration ended; the next register makes a new one. */
        String wireToken;
        String distributor;
        boolean endpointSeen;
        long order;
        /** The connector's service name, "" when not known. */
        String service = "";
        final ArrayDeque<KeptBroadcast> kept = new ArrayDeque<>();

        Entry(String coreToken, String distributor) {
            this.coreToken = coreToken;
            this.distributor = distributor;
        }

        String encode() {
            return "1 " + (wireToken == null ? "-" : wireToken) + " " + distributor + " " + (endpointSeen ? 1 : 0)
                    + " " + order + (service.isEmpty() ? "" : " " + Base64.encode(service.getBytes(Utf8.CHARSET)));
        }
    }

    private final Context app;
    private final SharedPreferences preferences;
    private final Map<String, Entry> byCore = new HashMap<>();
    private final Map<String, Entry> byWire = new HashMap<>();
    private final Set<String> live = new HashSet<>();
    /**
     * Wire tokens this process sent UNREGISTER for, newest last: the
     * distributor's answer, or a message it had under way, is expected and
     * ignored without a warning. Memory only, and a few: answers come soon.
     */
    private final Set<String> ended = new LinkedHashSet<>();
    /** Entries whose handled events are to be taken off the disk (see saveSoon). */
    private final Set<Entry> unsaved = new HashSet<>();
    private long lastOrder;

    /** An edit not yet written, and what may only happen once it is on disk. */
    private static final class Unwritten {
        final SharedPreferences.Editor editor;
        final Runnable afterwards;

        Unwritten(SharedPreferences.Editor editor, Runnable afterwards) {
            this.editor = editor;
            this.afterwards = afterwards;
        }
    }

    /** Guarded by this object. */
    private final ArrayDeque<Unwritten> unwritten = new ArrayDeque<>();
    /** Taken by the one thread that writes at a time, never with this object's lock. */
    private final Object writer = new Object();

    static Context application(Context context) {
        Context app = context.getApplicationContext();
        return app != null ? app : context;
    }

    /** A native call to make for an event, and what to do with its outcome. */
    static final class Handover {
        final Runnable delivery;
        final Relay.Outcome outcome;

        Handover(Runnable delivery, Relay.Outcome outcome) {
            this.delivery = delivery;
            this.outcome = outcome;
        }
    }

    static Registrations of(Context context) {
        Context app = application(context);
        synchronized (byApplication) {
            Registrations registrations = byApplication.get(app);
            if (registrations == null) {
                registrations = new Registrations(app);
                byApplication.put(app, registrations);
            }
            return registrations;
        }
    }

    private Registrations(Context app) {
        this.app = app;
        preferences = app.getSharedPreferences(PREFERENCES, Context.MODE_PRIVATE);
        load();
    }

    // What the library asks for, from its connectors' thread.

    void register(String distributor, String coreToken, String description, String vapid, String service) {
        String wireToken = record(distributor, coreToken, service);
        // The wire token is on disk before the distributor hears it.
        write();
        Outgoing.register(app, distributor, wireToken, description, vapid);
    }

    /** What register changes; the wire token to send. */
    private synchronized String record(String distributor, String coreToken, String service) {
        List<Handover> deliveries = new ArrayList<>();
        Entry entry = byCore.get(coreToken);
        // Never registered before: its first wire token may be its own.
        final boolean first = entry == null;
        if (entry != null && !entry.distributor.equals(distributor)) {
            // Stored for a distributor that is no longer the one in use, most
            // often one that was uninstalled: the application is told that
            // its endpoint is gone before it registers with this one.
            Log.i(Protocol.TAG, "A registration with " + entry.distributor + " ended: " + distributor
                    + " is the distributor now");
            takeKept(entry, deliveries);
            if (entry.wireToken != null && DistributorChoice.isDistributor(app, entry.distributor))
                sendUnregister(entry);
            forget(entry);
            deliveries.add(new Handover(() -> MessageReceiver.unregistered(coreToken), null));
            entry = null;
        }
        if (entry == null) {
            endLeftBehind(service, coreToken);
            makeRoom();
            entry = new Entry(coreToken, distributor);
            byCore.put(coreToken, entry);
        }
        if (entry.wireToken == null) {
            // A registration's first wire token is its core token, as it was
            // before the Java side kept tokens of its own: a distributor that
            // holds an application's registration from an earlier version
            // still knows it. Only a token that ended gets a new one.
            entry.wireToken = first && !byWire.containsKey(coreToken) ? coreToken
                                                                       : UUID.randomUUID().toString();
            entry.endpointSeen = false;
            byWire.put(entry.wireToken, entry);
        }
        entry.order = ++lastOrder;
        entry.service = service;
        takeKept(entry, deliveries);
        live.add(coreToken);
        save(entry, true);
        // Queued before the request goes out, so no answer to it can overtake them.
        for (Handover handover : deliveries) {
            if (handover.outcome == null)
                Relay.post(handover.delivery);
            else
                Relay.deliver(handover.delivery, handover.outcome, null);
        }
        return entry.wireToken;
    }

    /**
     * The token is dead once UNREGISTER is sent, whatever the distributor
     * answers: the library hears of the end from here, after this call has
     * returned, and what comes for it later is ignored.
     */
    void unregister(String coreToken) {
        synchronized (this) {
            live.remove(coreToken);
            Entry entry = byCore.get(coreToken);
            if (entry != null) {
                if (entry.wireToken != null)
                    sendUnregister(entry);
                forget(entry);
            }
            Relay.post(() -> MessageReceiver.unregistered(coreToken));
        }
        write();
    }

    synchronized void acknowledge(String coreToken, String id) {
        Entry entry = byCore.get(coreToken);
        if (entry == null || entry.wireToken == null) {
            Log.w(Protocol.TAG, "Not acknowledging a message: its registration has ended");
            return;
        }
        Outgoing.acknowledge(app, entry.distributor, entry.wireToken, id);
    }

    // What distributors send, on the application's main thread.

    /**
     * Checks a broadcast and takes what it means. Returns what to do for it
     * on the relay thread, the broadcast held open until it is done (the
     * preferences' writes first, then the native call and its outcome, when
     * it has one), or null when there is nothing.
     */
    synchronized Handover receive(Intent intent, String sentFrom) {
        Handover handover = take(intent, sentFrom);
        if (unwritten.isEmpty())
            return handover;
        // Written on the relay thread, before the library hears of it.
        Runnable then = handover == null ? null : handover.delivery;
        Runnable writeThen = () -> {
            write();
            if (then != null)
                then.run();
        };
        return new Handover(writeThen, handover == null ? null : handover.outcome);
    }

    private Handover take(Intent intent, String sentFrom) {
        String action = intent.getAction();
        if (!Protocol.NEW_ENDPOINT.equals(action) && !Protocol.REGISTRATION_FAILED.equals(action)
                && !Protocol.MESSAGE.equals(action) && !Protocol.UNREGISTERED.equals(action))
            return null; // TEMP_UNAVAILABLE and actions of later versions
        String name = Protocol.shortName(action);
        String token = intent.getStringExtra(Protocol.EXTRA_TOKEN);
        if (token == null || token.isEmpty())
            return ignore(name + " without a token");
        Entry entry = byWire.get(token);
        if (entry == null && ended.contains(token)) {
            Log.d(Protocol.TAG, "Ignoring " + name + " for a registration this application ended");
            return null;
        }
        if (entry == null)
            return ignore(name + " for a token this application did not register");
        if (sentFrom != null && !sentFrom.equals(entry.distributor))
            return ignore(name + " from " + sentFrom + ", which is not the distributor of the registration");
        switch (name) {
        case "NEW_ENDPOINT":
            return newEndpoint(entry, intent);
        case "REGISTRATION_FAILED":
            return registrationFailed(entry, intent);
        case "MESSAGE":
            return message(entry, intent);
        default:
            return unregistered(entry);
        }
    }

    private Handover newEndpoint(Entry entry, Intent intent) {
        String endpoint = intent.getStringExtra(Protocol.EXTRA_ENDPOINT);
        if (endpoint == null || endpoint.isEmpty())
            return ignore("NEW_ENDPOINT without an endpoint");
        if (Utf8.length(endpoint) > Protocol.MAX_ENDPOINT_BYTES
                || !(endpoint.startsWith("https://") || endpoint.startsWith("http://")))
            return ignore("NEW_ENDPOINT whose endpoint is no http or https URL of at most 1000 bytes");
        String id = id(intent);
        if (id == null)
            return ignore("NEW_ENDPOINT with an id of more than 100 bytes");
        entry.endpointSeen = true;
        // Only the latest endpoint matters.
        for (Iterator<KeptBroadcast> it = entry.kept.iterator(); it.hasNext();) {
            KeptBroadcast kept = it.next();
            if (kept.kind == KeptBroadcast.ENDPOINT && !kept.inFlight)
                it.remove();
        }
        boolean isLive = live.contains(entry.coreToken);
        // A distributor may drop an endpoint that is not acknowledged within
        // 30 s: with no connector in this process, it is acknowledged once it
        // is kept on disk.
        KeptBroadcast kept = KeptBroadcast.endpoint(endpoint, isLive ? id : "");
        keep(entry, kept);
        if (!isLive) {
            String distributor = entry.distributor;
            String wireToken = entry.wireToken;
            save(entry, true, id.isEmpty() ? null : () -> Outgoing.acknowledge(app, distributor, wireToken, id));
            wake(entry, kept);
            return null;
        }
        save(entry, true);
        return handover(entry, kept);
    }

    private Handover registrationFailed(Entry entry, Intent intent) {
        if (entry.endpointSeen)
            return ignore("REGISTRATION_FAILED for a registration that has an endpoint");
        String given = intent.getStringExtra(Protocol.EXTRA_REASON);
        String reason = given == null ? "" : given;
        endWireToken(entry);
        return keepAndHandOver(entry, KeptBroadcast.failed(reason));
    }

    private Handover message(Entry entry, Intent intent) {
        byte[] body = intent.getByteArrayExtra(Protocol.EXTRA_BYTES_MESSAGE);
        if (body == null) {
            // Distributors of older versions send the message as text.
            String text = intent.getStringExtra(Protocol.EXTRA_MESSAGE);
            if (text != null)
                body = text.getBytes(Utf8.CHARSET);
        }
        if (body == null)
            return ignore("MESSAGE without bytesMessage");
        if (body.length == 0 || body.length > Protocol.MAX_MESSAGE_BYTES)
            return ignore("MESSAGE of " + body.length + " bytes; 1 to 4096 are allowed");
        String id = id(intent);
        if (id == null)
            return ignore("MESSAGE with an id of more than 100 bytes");
        // Acknowledged by the connector, once it has it.
        return keepAndHandOver(entry, KeptBroadcast.message(body, id));
    }

    private Handover unregistered(Entry entry) {
        endWireToken(entry);
        return keepAndHandOver(entry, KeptBroadcast.unregistered());
    }

    private Handover keepAndHandOver(Entry entry, KeptBroadcast broadcast) {
        keep(entry, broadcast);
        save(entry, true);
        if (live.contains(entry.coreToken))
            return handover(entry, broadcast);
        wake(entry, broadcast);
        return null;
    }

    /**
     * No connector of this process can take the event: the application's
     * hook is told (off the main thread) and its service started, as its
     * manifest names them. A message the hook took is acknowledged then,
     * and no longer kept.
     */
    private void wake(Entry entry, KeptBroadcast broadcast) {
        PushHook hook = BackgroundStart.hook(app);
        if (hook != null) {
            String service = entry.service;
            String distributor = entry.distributor;
            String wireToken = entry.wireToken;
            PushEvent event = broadcast.event();
            Relay.post(() -> {
                // The event is on disk before the hook has it.
                write();
                if (!BackgroundStart.call(hook, app, service, event) || broadcast.kind != KeptBroadcast.MESSAGE)
                    return;
                synchronized (Registrations.this) {
                    if (!entry.kept.remove(broadcast))
                        return; // a connector had it meanwhile
                    if (byCore.get(entry.coreToken) == entry)
                        save(entry, true);
                }
                write();
                if (!broadcast.id.isEmpty() && wireToken != null)
                    Outgoing.acknowledge(app, distributor, wireToken, broadcast.id);
            });
        }
        BackgroundStart.startService(app);
    }

    /**
     * The native call for a kept event, and its outcome: handled by a
     * connector, it is no longer kept, and an endpoint's id is acknowledged
     * then. Otherwise it stays for the next connector that registers; an
     * endpoint's id is acknowledged once the record of it is on disk, the
     * distributor's time for it being short. Called with this object's
     * lock; the outcome comes on another thread, and writes outside it.
     */
    private Handover handover(Entry entry, KeptBroadcast broadcast) {
        broadcast.inFlight = true;
        String wireToken = entry.wireToken;
        String distributor = entry.distributor;
        Relay.Outcome outcome = new Relay.Outcome() {
            @Override
            public void handled(boolean taken) {
                synchronized (Registrations.this) {
                    broadcast.inFlight = false;
                    if (taken) {
                        acknowledgeEndpoint(broadcast, distributor, wireToken);
                        entry.kept.remove(broadcast);
                        saveSoon(entry);
                        return;
                    }
                }
                unanswered();
            }

            @Override
            public void unanswered() {
                synchronized (Registrations.this) {
                    if (!broadcast.onDisk || broadcast.id.isEmpty() || broadcast.kind != KeptBroadcast.ENDPOINT)
                        return;
                    acknowledgeEndpoint(broadcast, distributor, wireToken);
                    if (byCore.get(entry.coreToken) == entry)
                        save(entry, true);
                }
                write();
            }
        };
        return new Handover(broadcast.delivery(entry.coreToken), outcome);
    }

    /**
     * Saves an entry whose kept events were handled, once for a run of them:
     * a backlog handed over at once would otherwise write its whole rest
     * for each event. Until then a process that dies hands the connector an
     * event it had again, which it tells apart by the id.
     */
    private void saveSoon(Entry entry) {
        if (!unsaved.add(entry))
            return;
        Relay.post(() -> {
            synchronized (Registrations.this) {
                if (unsaved.remove(entry) && byCore.get(entry.coreToken) == entry)
                    save(entry, true);
            }
            write();
        });
    }

    /** Once: the id is gone from the kept endpoint afterwards. */
    private void acknowledgeEndpoint(KeptBroadcast broadcast, String distributor, String wireToken) {
        if (broadcast.kind != KeptBroadcast.ENDPOINT || broadcast.id.isEmpty() || wireToken == null)
            return;
        Outgoing.acknowledge(app, distributor, wireToken, broadcast.id);
        broadcast.id = "";
    }

    /** "" when the intent has none, null when it breaks the protocol's bound. */
    private static String id(Intent intent) {
        String id = intent.getStringExtra(Protocol.EXTRA_ID);
        if (id == null)
            return "";
        return Utf8.length(id) > Protocol.MAX_ID_BYTES ? null : id;
    }

    /** One line that says what was ignored; never a token, an endpoint or a message. */
    private static Handover ignore(String what) {
        Log.w(Protocol.TAG, "Ignoring " + what);
        return null;
    }

    private void sendUnregister(Entry entry) {
        Outgoing.unregister(app, entry.distributor, entry.wireToken);
        ended.remove(entry.wireToken);
        ended.add(entry.wireToken);
        if (ended.size() > MAX_ENDED) {
            Iterator<String> oldest = ended.iterator();
            oldest.next();
            oldest.remove();
        }
    }

    private void endWireToken(Entry entry) {
        byWire.remove(entry.wireToken);
        entry.wireToken = null;
        entry.endpointSeen = false;
    }

    private void keep(Entry entry, KeptBroadcast broadcast) {
        if (entry.kept.size() >= MAX_KEPT) {
            entry.kept.removeFirst();
            Log.w(Protocol.TAG, "Dropping the oldest kept broadcast of a registration: at most " + MAX_KEPT
                    + " are kept while its connector has not registered");
        }
        entry.kept.addLast(broadcast);
    }

    /** The kept events that are not handed over already; they stay kept until handled. */
    private void takeKept(Entry entry, List<Handover> deliveries) {
        for (KeptBroadcast broadcast : entry.kept) {
            if (!broadcast.inFlight)
                deliveries.add(handover(entry, broadcast));
        }
    }

    /**
     * A connector registers under a token new to this class: a registration
     * of its service under another token, which no connector of this process
     * holds, was left behind (its process died before the library stored
     * the token, or its state file went). It ends at the distributor, so
     * that no registration of the application lingers there.
     */
    private void endLeftBehind(String service, String coreToken) {
        if (service.isEmpty())
            return;
        List<Entry> left = new ArrayList<>();
        for (Entry other : byCore.values()) {
            if (other.service.equals(service) && !other.coreToken.equals(coreToken) && !live.contains(other.coreToken))
                left.add(other);
        }
        for (Entry other : left) {
            Log.i(Protocol.TAG, "Ending a registration that its connector left for a new one");
            if (other.wireToken != null && DistributorChoice.isDistributor(app, other.distributor))
                sendUnregister(other);
            forget(other);
        }
    }

    /** Forgets the least recently registered entry that is not live, when there is no room for another. */
    private void makeRoom() {
        if (byCore.size() < MAX_REGISTRATIONS)
            return;
        Entry oldest = null;
        for (Entry entry : byCore.values()) {
            if (!live.contains(entry.coreToken) && (oldest == null || entry.order < oldest.order))
                oldest = entry;
        }
        if (oldest == null)
            return;
        Log.i(Protocol.TAG, "Forgetting the least recently registered of " + MAX_REGISTRATIONS + " registrations");
        forget(oldest);
    }

    private void forget(Entry entry) {
        byCore.remove(entry.coreToken);
        if (entry.wireToken != null)
            byWire.remove(entry.wireToken);
        unwritten.addLast(new Unwritten(
                preferences.edit().remove(REGISTRATION_PREFIX + entry.coreToken).remove(KEPT_PREFIX + entry.coreToken),
                null));
    }

    private void save(Entry entry, boolean withKept) {
        save(entry, withKept, null);
    }

    /** Queues the entry's edit; afterwards runs once it is written (see write()). */
    private void save(Entry entry, boolean withKept, Runnable afterwards) {
        SharedPreferences.Editor editor = preferences.edit().putString(REGISTRATION_PREFIX + entry.coreToken, entry.encode());
        Runnable then = afterwards;
        if (withKept) {
            if (entry.kept.isEmpty()) {
                editor.remove(KEPT_PREFIX + entry.coreToken);
            } else {
                editor.putString(KEPT_PREFIX + entry.coreToken, KeptBroadcast.encode(entry.kept));
                // What an endpoint's acknowledgement at the bound waits for.
                List<KeptBroadcast> written = new ArrayList<>(entry.kept);
                then = () -> {
                    synchronized (this) {
                        for (KeptBroadcast broadcast : written)
                            broadcast.onDisk = true;
                    }
                    if (afterwards != null)
                        afterwards.run();
                };
            }
        }
        unwritten.addLast(new Unwritten(editor, then));
    }

    /**
     * Commits the edits made so far, in order, each before what waits for
     * it (an answer to a distributor that stands for it): outside this
     * object's lock, so that no thread waits for the disk to take it.
     */
    private void write() {
        synchronized (writer) {
            while (true) {
                Unwritten next;
                synchronized (this) {
                    next = unwritten.pollFirst();
                }
                if (next == null)
                    return;
                if (!next.editor.commit())
                    Log.w(Protocol.TAG, "Could not write the registrations to the preferences");
                else if (next.afterwards != null)
                    next.afterwards.run();
            }
        }
    }

    private void load() {
        Map<String, ?> all = preferences.getAll();
        for (Map.Entry<String, ?> stored : all.entrySet()) {
            String key = stored.getKey();
            if (!key.startsWith(REGISTRATION_PREFIX))
                continue;
            String coreToken = key.substring(REGISTRATION_PREFIX.length());
            Entry entry = stored.getValue() instanceof String ? decode(coreToken, (String) stored.getValue()) : null;
            if (entry == null || coreToken.isEmpty()) {
                Log.w(Protocol.TAG, "Ignoring a damaged registration in the preferences");
                continue;
            }
            Object kept = all.get(KEPT_PREFIX + coreToken);
            if (kept != null) {
                List<KeptBroadcast> decoded = kept instanceof String ? KeptBroadcast.decode((String) kept) : null;
                if (decoded == null)
                    Log.w(Protocol.TAG, "Ignoring the damaged kept broadcasts of a registration");
                else
                    entry.kept.addAll(decoded);
            }
            byCore.put(coreToken, entry);
            if (entry.wireToken != null)
                byWire.put(entry.wireToken, entry);
            lastOrder = Math.max(lastOrder, entry.order);
        }
    }

    private static Entry decode(String coreToken, String value) {
        String[] fields = value.split(" ", -1);
        if ((fields.length != 5 && fields.length != 6) || !fields[0].equals("1") || fields[1].isEmpty()
                || fields[2].isEmpty() || !(fields[3].equals("0") || fields[3].equals("1")))
            return null;
        byte[] service = fields.length == 6 ? Base64.decode(fields[5]) : new byte[0];
        if (service == null)
            return null;
        Entry entry = new Entry(coreToken, fields[2]);
        entry.service = new String(service, Utf8.CHARSET);
        entry.wireToken = fields[1].equals("-") ? null : fields[1];
        entry.endpointSeen = fields[3].equals("1") && entry.wireToken != null;
        try {
            entry.order = Long.parseLong(fields[4]);
        } catch (NumberFormatException e) {
            return null;
        }
        return entry;
    }
}
