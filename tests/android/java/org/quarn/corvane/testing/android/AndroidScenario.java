// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.testing.android;

import android.content.Context;
import android.content.Intent;
import android.os.Build;

import org.quarn.corvane.testing.device.App;
import org.quarn.corvane.testing.device.Device;

import java.util.Base64;

/**
 * What tst_android drives through JNI: one simulated device with the
 * application under test (Corvane's Java side in its manifest) and
 * simulated distributor packages. Every method but applicationContext takes
 * and returns strings ("true" and "false" for flags, "" for nothing), lists
 * one item per line, so that one JNI helper reaches them all.
 */
public final class AndroidScenario {
    public static final String APPLICATION = "org.quarn.corvane.testapp";
    static final String RECEIVER = "org.quarn.corvane.MessageReceiver";

    private static Device device;

    private AndroidScenario() {
    }

    /** A new device in dataDirectory with the application installed as its manifest example declares it. */
    public static synchronized String start(String dataDirectory) {
        return start(dataDirectory, "true");
    }

    /** The same, with the receiver exported or not. */
    public static synchronized String start(String dataDirectory, String receiverExported) {
        device = new Device(dataDirectory);
        DistributorLinkActivity.setHold(false);
        DistributorLinkActivity.resetCreated();
        device.install(APPLICATION, "Corvane test application")
                .receiver(RECEIVER, Boolean.parseBoolean(receiverExported), DistributorApp.NEW_ENDPOINT,
                        DistributorApp.REGISTRATION_FAILED, DistributorApp.MESSAGE, DistributorApp.UNREGISTERED,
                        "org.unifiedpush.android.connector.TEMP_UNAVAILABLE")
                .queries(DistributorApp.REGISTER, null, null)
                .queries(Intent.ACTION_VIEW, "unifiedpush", "link")
                .setVisible(true)
                .activity("org.quarn.corvane.LinkActivity", false, null, null, null)
                .service("org.quarn.corvane.RaiseToForegroundService", true,
                        "org.unifiedpush.android.connector.RAISE_TO_FOREGROUND");
        return "";
    }

    /**
     * The classes that the property corvane.android.realFramework names, each
     * with the jar it was loaded from, one per line; "" when none are named.
     */
    public static String realFrameworkClasses() throws ClassNotFoundException {
        String named = System.getProperty("corvane.android.realFramework", "");
        StringBuilder lines = new StringBuilder();
        for (String name : named.split(",")) {
            if (name.isEmpty())
                continue;
            java.security.CodeSource source = Class.forName(name).getProtectionDomain().getCodeSource();
            String path = source == null ? "?" : source.getLocation().getPath();
            lines.append(name).append(' ').append(path.substring(path.lastIndexOf('/') + 1)).append('\n');
        }
        return lines.toString();
    }

    public static String sdk() {
        return Integer.toString(Build.VERSION.SDK_INT);
    }

    /** The application's context in its current process (started when none runs). */
    public static Context applicationContext() {
        return device.app(APPLICATION).context();
    }

    /** Kills the application's process; the next applicationContext() is a new one. */
    public static String stopApplication() throws InterruptedException {
        device.awaitIdle();
        device.app(APPLICATION).stop();
        return "";
    }

    /** The application's process dies at once, whatever it holds (see App.kill). */
    public static String killApplication() {
        device.app(APPLICATION).kill();
        return "";
    }

    /** Declares the application's PushService and names it in the manifest's meta-data. */
    public static String declareService() {
        device.app(APPLICATION).service(PushService.class.getName(), false, null)
                .metaData("org.quarn.corvane.SERVICE", PushService.class.getName());
        return "";
    }

    public static String serviceStarts() {
        return PushService.starts.take();
    }

    /** Names RecordingHook in the manifest; takes: whether it takes messages. */
    public static String declareHook(String takes) {
        RecordingHook.takes = Boolean.parseBoolean(takes);
        device.app(APPLICATION).metaData("org.quarn.corvane.HOOK", RecordingHook.class.getName());
        return "";
    }

    public static String hookCalls() {
        return RecordingHook.calls.take();
    }

    public static String setBackgroundRunning() {
        device.app(APPLICATION).metaData("android.app.background_running", "true");
        return "";
    }

    /** The application's Qt activity comes to the front (true) or goes to the background. */
    public static String setForeground(String inFront) {
        device.setForeground(APPLICATION, Boolean.parseBoolean(inFront));
        return "";
    }

    /** The distributor binds the application's RAISE_TO_FOREGROUND service (true), or lets it go. */
    public static String raise(String distributor, String bound) throws InterruptedException {
        return Boolean.toString(device.raise(distributor, APPLICATION, Boolean.parseBoolean(bound)));
    }

    public static String passTime(String ms) {
        device.passTime(Long.parseLong(ms));
        return "";
    }

    public static String frozen() {
        return Boolean.toString(device.isFrozen(APPLICATION));
    }

    public static String qtMainRuns() {
        return Boolean.toString(device.qtMainRuns(APPLICATION));
    }

    public static String qtLoopRuns() {
        return Boolean.toString(device.qtLoopRuns(APPLICATION));
    }

    /** Waits, without the Qt thread, until the application holds no broadcast open. */
    public static String awaitBroadcastsEnded() throws InterruptedException {
        device.awaitBroadcastsEnded(APPLICATION);
        return "";
    }

    public static String applicationRunning() {
        return Boolean.toString(device.app(APPLICATION).isRunning());
    }

    /** kind: "strict" or "late"; with a link activity, so it can be the default distributor. */
    public static String installDistributor(String packageName, String label, String kind) {
        DistributorApp.create(packageName, kind.equals("strict"));
        device.install(packageName, label)
                .receiver(DistributorReceiver.class.getName(), DistributorApp.REGISTER, DistributorApp.UNREGISTER,
                        DistributorApp.MESSAGE_ACK)
                .activity(DistributorLinkActivity.class.getName(), true, Intent.ACTION_VIEW, "unifiedpush", "link");
        DistributorApp.of(packageName).setContext(device.app(packageName).context());
        return "";
    }

    /** A package that is no distributor but answers the link as one would. */
    public static String installLinkOnly(String packageName) {
        device.install(packageName, packageName)
                .activity(DistributorLinkActivity.class.getName(), true, Intent.ACTION_VIEW, "unifiedpush", "link");
        return "";
    }

    /** A plain package, to send forged broadcasts from. */
    public static String installPlain(String packageName) {
        device.install(packageName, packageName);
        return "";
    }

    /** Distributors' link activities wait in front until released (true), or answer at once. */
    public static String holdLink(String held) {
        DistributorLinkActivity.setHold(Boolean.parseBoolean(held));
        return "";
    }

    public static String releaseLink() throws InterruptedException {
        device.runOnMainThread(DistributorLinkActivity::release);
        device.awaitIdle();
        return "";
    }

    /** How many distributor link activities were created on this device. */
    public static String linkActivitiesCreated() {
        return Integer.toString(DistributorLinkActivity.created());
    }

    /** A rotation: the application's activities are re-created with their saved state. */
    public static String recreateActivities() throws InterruptedException {
        device.recreateActivities(APPLICATION);
        return "";
    }

    /** The application's Qt activity in front (true) or in the background. */
    public static String setVisible(String visible) {
        device.app(APPLICATION).setVisible(Boolean.parseBoolean(visible));
        return "";
    }

    /** The application's manifest without <queries>, the usual mistake with a plain jar. */
    public static String withoutQueries() {
        device.app(APPLICATION).clearQueries();
        return "";
    }

    public static String setStopped(String packageName, String stopped) {
        device.app(packageName).setStopped(Boolean.parseBoolean(stopped));
        return "";
    }

    public static String uninstall(String packageName) {
        device.uninstall(packageName);
        return "";
    }

    public static String setDefaultLink(String packageName) {
        device.setDefaultActivity("unifiedpush://link", packageName.isEmpty() ? null : packageName);
        return "";
    }

    public static String setFailCommits(String fail) {
        device.setFailCommits(APPLICATION, Boolean.parseBoolean(fail));
        return "";
    }

    /** answer: "endpoint", "fail:REASON" or "none". */
    public static String setAnswer(String packageName, String answer, String requireVapid) {
        DistributorApp.of(packageName).setAnswer(answer, Boolean.parseBoolean(requireVapid));
        return "";
    }

    public static String requests(String packageName) {
        return DistributorApp.of(packageName).requests();
    }

    public static String acknowledgements(String packageName) {
        return DistributorApp.of(packageName).acknowledgements();
    }

    public static String refusals(String packageName) {
        return DistributorApp.of(packageName).refusals();
    }

    public static String endpoint(String packageName, String token) {
        return DistributorApp.of(packageName).endpoint(token);
    }

    public static String answerPending(String packageName) {
        return DistributorApp.of(packageName).answerPending();
    }

    /** bodyBase64: standard base64. Returns the message id. */
    public static String push(String packageName, String token, String bodyBase64) {
        return DistributorApp.of(packageName).push(token, Base64.getDecoder().decode(bodyBase64));
    }

    public static String ping(String packageName, String token) {
        return DistributorApp.of(packageName).ping(token);
    }

    public static String dropRegistration(String packageName, String token) {
        DistributorApp.of(packageName).dropRegistration(token);
        return "";
    }

    /**
     * Any broadcast from any package to the application: extras "name=value"
     * per line, "name=base64:..." for a byte array; shareIdentity as on API
     * level 34 (ignored below it).
     */
    public static String sendRaw(String fromPackage, String action, String extras, String shareIdentity) {
        Intent intent = new Intent(action).setPackage(APPLICATION);
        for (String line : extras.split("\n")) {
            if (line.isEmpty())
                continue;
            if (line.equals("!unreadable")) {
                intent = Device.withUnreadableExtras(intent);
                continue;
            }
            int equals = line.indexOf('=');
            String name = line.substring(0, equals);
            String value = line.substring(equals + 1);
            if (value.startsWith("base64:"))
                intent.putExtra(name, Base64.getDecoder().decode(value.substring(7)));
            else
                intent.putExtra(name, value);
        }
        Context sender = device.app(fromPackage).context();
        if (Boolean.parseBoolean(shareIdentity) && Build.VERSION.SDK_INT >= 34)
            sender.sendBroadcast(intent, null,
                    android.app.BroadcastOptions.makeBasic().setShareIdentityEnabled(true).toBundle());
        else
            sender.sendBroadcast(intent);
        return "";
    }

    /**
     * Has the application's receiver take a MESSAGE whose extras throw when
     * read, as a foreign Parcelable makes them before API level 33; on the
     * calling thread, as the device would deliver it. Returns what escaped
     * onReceive, "" for nothing.
     */
    public static String receiveUnreadable(String token) throws ReflectiveOperationException {
        Intent intent = new Intent(DistributorApp.MESSAGE) {
            @Override
            public String getStringExtra(String name) {
                throw new RuntimeException("Parcel: unable to unmarshall value");
            }

            @Override
            public byte[] getByteArrayExtra(String name) {
                throw new RuntimeException("Parcel: unable to unmarshall value");
            }
        }.setPackage(APPLICATION);
        android.content.BroadcastReceiver receiver = (android.content.BroadcastReceiver) Class.forName(RECEIVER)
                .getDeclaredConstructor().newInstance();
        java.lang.reflect.Method deliver = android.content.BroadcastReceiver.class.getDeclaredMethod("deliver",
                android.content.BroadcastReceiver.class, Context.class, Intent.class, String.class, int.class,
                Runnable.class);
        deliver.setAccessible(true);
        try {
            deliver.invoke(null, receiver, applicationContext(), intent, null, -1, (Runnable) () -> {});
        } catch (java.lang.reflect.InvocationTargetException e) {
            return e.getCause().toString();
        }
        return "";
    }

    public static String awaitIdle() throws InterruptedException {
        device.awaitIdle();
        return "";
    }

    public static String idle() {
        return Boolean.toString(device.isIdle());
    }

    /**
     * Waits until every receiver ran and the Java side's relay thread has
     * handed on everything it was given; broadcasts may still be held open.
     */
    public static String awaitHandedOver() throws InterruptedException {
        device.awaitMainThread();
        org.quarn.corvane.RelayProbe.drain();
        return "";
    }

    public static String openBroadcasts() {
        return Integer.toString(device.openBroadcasts(APPLICATION));
    }

    /** The names the Java side tries for the library: one per line. */
    public static String libraryNames(String fileName, String abis) {
        return String.join("\n", org.quarn.corvane.RelayProbe.libraryNames(fileName, abis));
    }

    public static String loadLibraryAs(String names) {
        return Boolean.toString(org.quarn.corvane.RelayProbe.loadLibraryAs(names));
    }

    public static String journal() {
        return String.join("\n", device.takeJournal());
    }

    public static String diskWriteViolations() {
        return String.join("\n", Device.takeDiskWriteViolations());
    }

    public static String crashes() {
        return String.join("\n", device.takeCrashes());
    }

    public static String log() {
        return String.join("\n", Device.takeLog());
    }

    public static String mainThreadName() {
        return Device.MAIN_THREAD;
    }

    public static String bindRaiseToForeground(String fromPackage) throws InterruptedException {
        return Boolean.toString(
                device.bindService(fromPackage, APPLICATION, "org.unifiedpush.android.connector.RAISE_TO_FOREGROUND") != null);
    }

    public static String preference(String key) {
        Object value = device.app(APPLICATION).preferences("org.quarn.corvane").getAll().get(key);
        return value == null ? "" : value.toString();
    }

    public static String preferenceKeys() {
        return String.join("\n", new java.util.TreeSet<>(
                device.app(APPLICATION).preferences("org.quarn.corvane").getAll().keySet()));
    }

    /** Writes a value as another writer (a damaged file, an older version) might have left it. */
    public static String writePreference(String key, String value, String asInt) {
        android.content.SharedPreferences.Editor editor =
                device.app(APPLICATION).preferences("org.quarn.corvane").edit();
        if (Boolean.parseBoolean(asInt))
            editor.putInt(key, Integer.parseInt(value));
        else
            editor.putString(key, value);
        editor.commit();
        return "";
    }
}
