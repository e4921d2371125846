// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.loopback;

import android.content.Context;
import android.content.Intent;

import org.quarn.corvane.testing.device.Device;

import java.util.HashMap;
import java.util.Map;

/**
 * The Android side of corvane-demo on a desktop: a simulated device with the
 * demo application (Corvane's Java side in its manifest) and the loopback
 * distributor package, whose answers the demo's loopback distributor sends
 * through here as broadcasts to the application, as a distributor app would.
 */
public final class LoopbackDevice {
    public static final String APPLICATION = "org.quarn.corvane.demo";
    public static final String DISTRIBUTOR = "org.quarn.corvane.loopback";

    static final String REGISTER = "org.unifiedpush.android.distributor.REGISTER";
    static final String UNREGISTER = "org.unifiedpush.android.distributor.UNREGISTER";
    static final String MESSAGE_ACK = "org.unifiedpush.android.distributor.MESSAGE_ACK";
    private static final String CONNECTOR = "org.unifiedpush.android.connector.";

    private static Device device;
    private static final Map<String, String> applicationOfToken = new HashMap<>();

    private LoopbackDevice() {
    }

    /** Starts the device, its preferences in dataDirectory; returns the application's context. */
    public static synchronized Context start(String dataDirectory) {
        device = new Device(dataDirectory);
        device.install(APPLICATION, "corvane-demo")
                .receiver("org.quarn.corvane.MessageReceiver", CONNECTOR + "NEW_ENDPOINT",
                        CONNECTOR + "REGISTRATION_FAILED", CONNECTOR + "MESSAGE", CONNECTOR + "UNREGISTERED")
                .service("org.quarn.corvane.RaiseToForegroundService", true, CONNECTOR + "RAISE_TO_FOREGROUND")
                // As the manifest's <queries>: the device hides other packages without them.
                .queries(REGISTER, null, null);
        device.install(DISTRIBUTOR, "Loopback distributor")
                .receiver(LoopbackReceiver.class.getName(), REGISTER, UNREGISTER, MESSAGE_ACK);
        return device.app(APPLICATION).context();
    }

    static synchronized boolean tie(String token, String application) {
        String owner = applicationOfToken.putIfAbsent(token, application);
        return owner == null || owner.equals(application);
    }

    static synchronized String applicationOf(String token) {
        return applicationOfToken.get(token);
    }

    public static void newEndpoint(String token, String endpoint) {
        send(new Intent(CONNECTOR + "NEW_ENDPOINT").putExtra("token", token).putExtra("endpoint", endpoint), token);
    }

    public static void registrationFailed(String token, String reason) {
        send(new Intent(CONNECTOR + "REGISTRATION_FAILED").putExtra("token", token).putExtra("reason", reason), token);
    }

    public static void unregistered(String token) {
        send(new Intent(CONNECTOR + "UNREGISTERED").putExtra("token", token), token);
        synchronized (LoopbackDevice.class) {
            applicationOfToken.remove(token);
        }
    }

    /**
     * Returns once the application's receiver has taken the message (kept
     * it, and handed it to the library), so that the push endpoint's 201 is
     * true. The broadcast itself stays open until a connector handled the
     * message, which may need the caller's thread.
     */
    public static void message(String token, byte[] body, String id) throws InterruptedException {
        send(new Intent(CONNECTOR + "MESSAGE").putExtra("token", token).putExtra("bytesMessage", body)
                .putExtra("id", id), token);
        device.awaitMainThread();
    }

    private static void send(Intent intent, String token) {
        String application = applicationOf(token);
        if (application == null)
            throw new IllegalStateException("No application registered that token with the loopback distributor");
        device.app(DISTRIBUTOR).context().sendBroadcast(intent.setPackage(application));
    }
}
