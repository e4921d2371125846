// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.testing.android;

import android.app.PendingIntent;
import android.content.BroadcastReceiver;
import android.content.Context;
import android.content.Intent;
import android.os.Build;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.UUID;

/**
 * A distributor app written from the UnifiedPush Android protocol (AND_3.0.0),
 * one per simulated package: it takes REGISTER, UNREGISTER and MESSAGE_ACK,
 * ties each token to the application that registered it, answers with
 * NEW_ENDPOINT or REGISTRATION_FAILED, delivers messages with an id, and
 * records what it saw. A strict one checks the application's identity as
 * AND_3 asks (shared identity from API level 34, the creator of "pi" below
 * it) and ignores requests whose extras break the protocol; a late one
 * queues every request and answers only when the test says so.
 */
public final class DistributorApp {
    static final String REGISTER = "org.unifiedpush.android.distributor.REGISTER";
    static final String UNREGISTER = "org.unifiedpush.android.distributor.UNREGISTER";
    static final String MESSAGE_ACK = "org.unifiedpush.android.distributor.MESSAGE_ACK";
    static final String NEW_ENDPOINT = "org.unifiedpush.android.connector.NEW_ENDPOINT";
    static final String REGISTRATION_FAILED = "org.unifiedpush.android.connector.REGISTRATION_FAILED";
    static final String MESSAGE = "org.unifiedpush.android.connector.MESSAGE";
    static final String UNREGISTERED = "org.unifiedpush.android.connector.UNREGISTERED";

    private static final Map<String, DistributorApp> apps = new HashMap<>();

    final String packageName;
    final boolean strict;
    /** "endpoint", "fail:REASON" or "none". */
    private String answer = "endpoint";
    private boolean requireVapid;
    private final Map<String, String> applicationOfToken = new HashMap<>();
    private final Map<String, String> endpointOfToken = new HashMap<>();
    private final Map<String, List<String>> idsOfToken = new HashMap<>();
    private final List<String> requests = new ArrayList<>();
    private final List<String> acknowledgements = new ArrayList<>();
    private final List<String> refusals = new ArrayList<>();
    private final List<Runnable> pending = new ArrayList<>();
    private Context context;

    private DistributorApp(String packageName, boolean strict) {
        this.packageName = packageName;
        this.strict = strict;
    }

    static synchronized DistributorApp create(String packageName, boolean strict) {
        DistributorApp app = new DistributorApp(packageName, strict);
        apps.put(packageName, app);
        return app;
    }

    static synchronized DistributorApp of(String packageName) {
        DistributorApp app = apps.get(packageName);
        if (app == null)
            throw new IllegalArgumentException("No simulated distributor " + packageName);
        return app;
    }

    synchronized void setAnswer(String answer, boolean requireVapid) {
        this.answer = answer;
        this.requireVapid = requireVapid;
    }

    synchronized void setContext(Context context) {
        this.context = context;
    }

    /**
     * Every REGISTER and UNREGISTER taken: "ACTION token application
     * identity vapid|- message|-", identity saying how the application
     * showed who it is ("shared", "pi" or "shared+pi"), spaces in the
     * message as '_'.
     */
    synchronized String requests() {
        return String.join("\n", requests);
    }

    /** "token id" per MESSAGE_ACK of an id this distributor sent for that token. */
    synchronized String acknowledgements() {
        return String.join("\n", acknowledgements);
    }

    synchronized String refusals() {
        return String.join("\n", refusals);
    }

    synchronized String endpoint(String token) {
        String endpoint = endpointOfToken.get(token);
        return endpoint == null ? "" : endpoint;
    }

    /** Answers what a late distributor queued; returns how many. */
    String answerPending() {
        List<Runnable> answers;
        synchronized (this) {
            answers = new ArrayList<>(pending);
            pending.clear();
        }
        for (Runnable answer : answers)
            answer.run();
        return Integer.toString(answers.size());
    }

    /** Sends MESSAGE with a new id to the application of the token; returns the id. */
    String push(String token, byte[] body) {
        String application;
        String id = "m-" + UUID.randomUUID();
        synchronized (this) {
            application = applicationOfToken.get(token);
            if (application == null)
                throw new IllegalStateException("The distributor has no registration for that token");
            idsOfToken.computeIfAbsent(token, t -> new ArrayList<>()).add(id);
        }
        send(new Intent(MESSAGE).putExtra("token", token).putExtra("bytesMessage", body).putExtra("id", id), application);
        return id;
    }

    /** The distributor ends a registration of its own accord (UNREGISTERED). */
    void dropRegistration(String token) {
        String application;
        synchronized (this) {
            application = applicationOfToken.remove(token);
            endpointOfToken.remove(token);
        }
        if (application == null)
            throw new IllegalStateException("The distributor has no registration for that token");
        send(new Intent(UNREGISTERED).putExtra("token", token), application);
    }

    /** Sends NEW_ENDPOINT again for a registration, with a new id, as a ping does. */
    String ping(String token) {
        String application;
        String endpoint;
        String id = "p-" + UUID.randomUUID();
        synchronized (this) {
            application = applicationOfToken.get(token);
            endpoint = endpointOfToken.get(token);
            if (application == null)
                throw new IllegalStateException("The distributor has no registration for that token");
            idsOfToken.computeIfAbsent(token, t -> new ArrayList<>()).add(id);
        }
        send(new Intent(NEW_ENDPOINT).putExtra("token", token).putExtra("endpoint", endpoint).putExtra("id", id),
                application);
        return id;
    }

    void send(Intent intent, String application) {
        Context sender;
        synchronized (this) {
            sender = context;
        }
        sender.sendBroadcast(intent.setPackage(application));
    }

    // The receiver's side, on the device's main thread.

    void receive(BroadcastReceiver receiver, Context context, Intent intent) {
        setContext(context.getApplicationContext());
        String action = intent.getAction();
        String token = intent.getStringExtra("token");
        if (token == null || token.isEmpty() || token.getBytes(StandardCharsets.UTF_8).length > 100) {
            refuse(action + ": no token, or one over 100 bytes");
            return;
        }
        if (MESSAGE_ACK.equals(action)) {
            acknowledge(token, intent.getStringExtra("id"));
            return;
        }
        String application = identify(receiver, intent);
        if (application == null)
            return;
        String identity = (Build.VERSION.SDK_INT >= 34 && receiver.getSentFromPackage() != null ? "shared" : "")
                + (intent.hasExtra("pi") ? (Build.VERSION.SDK_INT >= 34 && receiver.getSentFromPackage() != null ? "+pi" : "pi") : "");
        String vapid = intent.getStringExtra("vapid");
        String message = intent.getStringExtra("message");
        if (strict && REGISTER.equals(action)) {
            // Extras out of the protocol's bounds make the request one to ignore.
            if (vapid != null && vapid.length() != 87) {
                refuse("REGISTER: a vapid key that is not 87 characters");
                return;
            }
            if (message != null && (message.isEmpty() || message.getBytes(StandardCharsets.UTF_8).length > 100)) {
                refuse("REGISTER: a message that is empty or over 100 bytes");
                return;
            }
        }
        synchronized (this) {
            requests.add(shortName(action) + " " + token + " " + application + " " + identity + " "
                    + (vapid == null ? "-" : vapid) + " "
                    + (message == null ? "-" : message.replace(' ', '_')));
        }
        Runnable answer = REGISTER.equals(action) ? () -> answerRegister(token, application, vapid)
                                                  : () -> answerUnregister(token, application);
        if (strict) {
            answer.run();
        } else {
            synchronized (this) {
                pending.add(answer);
            }
        }
    }

    /**
     * The application's package: the sender that shared its identity on API
     * level 34 and later (a "pi" alone is refused there), the creator of the
     * immutable "pi" below it. A late distributor takes either.
     */
    @SuppressWarnings("deprecation")
    private String identify(BroadcastReceiver receiver, Intent intent) {
        String sentFrom = Build.VERSION.SDK_INT >= 34 ? receiver.getSentFromPackage() : null;
        PendingIntent pi = intent.getParcelableExtra("pi");
        String creator = pi == null ? null : pi.getCreatorPackage();
        String name = shortName(intent.getAction());
        if (pi != null && !pi.toString().endsWith(" broadcast to org.unifiedpush.dummy_app}")) {
            refuse(name + ": a pi that is no broadcast to org.unifiedpush.dummy_app");
            return null;
        }
        if (pi != null && Build.VERSION.SDK_INT >= 31 && !pi.isImmutable()) {
            refuse(name + ": a mutable pi");
            return null;
        }
        if (sentFrom != null && creator != null && !sentFrom.equals(creator)) {
            refuse(name + ": the sender and the creator of pi differ");
            return null;
        }
        if (strict && Build.VERSION.SDK_INT >= 34 && sentFrom == null) {
            refuse(name + ": no shared identity on API level 34");
            return null;
        }
        String application = sentFrom != null ? sentFrom : creator;
        if (application == null)
            refuse(name + ": no identity");
        return application;
    }

    private void answerRegister(String token, String application, String vapid) {
        String answerNow;
        String owner;
        String id = "e-" + UUID.randomUUID();
        String endpoint;
        synchronized (this) {
            answerNow = requireVapid && vapid == null ? "fail:VAPID_REQUIRED" : answer;
            owner = applicationOfToken.get(token);
            if (answerNow.equals("none"))
                return;
            if (owner != null && !owner.equals(application)) {
                answerNow = "fail:INTERNAL_ERROR"; // the token is another application's
            } else if (answerNow.equals("endpoint")) {
                applicationOfToken.put(token, application);
                endpointOfToken.putIfAbsent(token, "https://push.example.net/" + packageName + "/" + UUID.randomUUID());
                idsOfToken.computeIfAbsent(token, t -> new ArrayList<>()).add(id);
            }
            endpoint = endpointOfToken.get(token);
        }
        if (answerNow.startsWith("fail:")) {
            send(new Intent(REGISTRATION_FAILED).putExtra("token", token).putExtra("reason", answerNow.substring(5)),
                    application);
            return;
        }
        send(new Intent(NEW_ENDPOINT).putExtra("token", token).putExtra("endpoint", endpoint).putExtra("id", id),
                application);
    }

    private void answerUnregister(String token, String application) {
        synchronized (this) {
            String owner = applicationOfToken.get(token);
            if (owner == null || !owner.equals(application))
                return; // an unknown token is ignored
            applicationOfToken.remove(token);
            endpointOfToken.remove(token);
        }
        send(new Intent(UNREGISTERED).putExtra("token", token), application);
    }

    private synchronized void acknowledge(String token, String id) {
        List<String> ids = idsOfToken.get(token);
        if (id == null || ids == null || !ids.remove(id)) {
            refuse("MESSAGE_ACK for an id this distributor did not send with that token");
            return;
        }
        acknowledgements.add(token + " " + id);
    }

    private synchronized void refuse(String why) {
        refusals.add(why);
    }

    static String shortName(String action) {
        return action == null ? "(none)" : action.substring(action.lastIndexOf('.') + 1);
    }
}
