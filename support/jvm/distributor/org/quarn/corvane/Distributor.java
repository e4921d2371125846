// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane;

import android.content.Context;

import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/**
 * Stands in for the application's distributor glue. Tests steer it through
 * the static setters and read back every call the library made, in order.
 * A call is recorded before it throws, so a failing call is still visible.
 */
public final class Distributor {
    private static final Set<String> MEMBERS = Set.of(
            "selectDistributor", "<init>", "register", "unregister", "acknowledge");

    private static final Object lock = new Object();
    private static final List<String[]> calls = new ArrayList<>();
    private static final Set<String> throwing = new HashSet<>();
    private static String selected;
    private static String answerKind;
    private static String answerValue;

    public static void reset() {
        synchronized (lock) {
            calls.clear();
            throwing.clear();
            selected = null;
            answerKind = null;
            answerValue = null;
        }
    }

    public static void setSelected(String name) {
        synchronized (lock) {
            selected = name;
        }
    }

    public static void setThrowing(String member, boolean enabled) {
        if (!MEMBERS.contains(member))
            throw new IllegalArgumentException("Distributor has no member " + member);
        synchronized (lock) {
            if (enabled)
                throwing.add(member);
            else
                throwing.remove(member);
        }
    }

    /** kind: null for no answer, "newEndpoint" or "registrationFailed". */
    public static void setRegisterAnswer(String kind, String value) {
        if (kind != null && !kind.equals("newEndpoint") && !kind.equals("registrationFailed"))
            throw new IllegalArgumentException("Unknown register answer " + kind);
        synchronized (lock) {
            answerKind = kind;
            answerValue = value;
        }
    }

    public static int callCount() {
        synchronized (lock) {
            return calls.size();
        }
    }

    public static String[] call(int index) {
        synchronized (lock) {
            return calls.get(index).clone();
        }
    }

    /** All calls at once, so a reader racing the library sees one consistent list. */
    public static String[][] calls() {
        synchronized (lock) {
            String[][] copy = new String[calls.size()][];
            for (int i = 0; i < copy.length; ++i)
                copy[i] = calls.get(i).clone();
            return copy;
        }
    }

    private static void enter(String member, String... arguments) {
        String[] call = new String[arguments.length + 1];
        call[0] = member;
        System.arraycopy(arguments, 0, call, 1, arguments.length);
        boolean fail;
        synchronized (lock) {
            calls.add(call);
            fail = throwing.contains(member);
        }
        if (fail)
            throw new RuntimeException("Distributor." + member + " failed as the test asked");
    }

    private static String describe(Context context) {
        return context == null ? null : context.toString();
    }

    public static String selectDistributor(Context context) {
        enter("selectDistributor", describe(context));
        synchronized (lock) {
            return selected;
        }
    }

    public Distributor(String name, Context context) {
        enter("<init>", name, describe(context));
    }

    public void register(String token, String description, String vapidPublicKey) {
        enter("register", token, description, vapidPublicKey);
        String kind;
        String value;
        synchronized (lock) {
            kind = answerKind;
            value = answerValue;
        }
        // Answered outside the lock: the library may call back in from another thread.
        if ("newEndpoint".equals(kind))
            MessageReceiver.newEndpoint(token, value);
        else if ("registrationFailed".equals(kind))
            MessageReceiver.registrationFailed(token, value);
    }

    public void unregister(String token) {
        enter("unregister", token);
    }

    public void acknowledge(String token, String messageId) {
        enter("acknowledge", token, messageId);
    }
}
