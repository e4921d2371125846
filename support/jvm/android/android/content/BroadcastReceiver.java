// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package android.content;

import android.os.Build;
import android.os.Process;
import org.quarn.corvane.standin.Since;

/**
 * The simulated device sets the fields of a delivery before onReceive and
 * learns through the pending result when the receiver is done with it.
 */
public abstract class BroadcastReceiver {
    private String sentFromPackage;
    private int sentFromUid = Process.INVALID_UID;
    private PendingResult pendingResult;
    private boolean async;

    public BroadcastReceiver() {
    }

    public abstract void onReceive(Context context, Intent intent);

    public final PendingResult goAsync() {
        PendingResult result = pendingResult;
        if (result == null)
            throw new IllegalStateException("goAsync() outside onReceive");
        async = true;
        pendingResult = null;
        return result;
    }

    @Since(34)
    public String getSentFromPackage() {
        if (Build.VERSION.SDK_INT < 34)
            throw new NoSuchMethodError("BroadcastReceiver.getSentFromPackage() needs API level 34");
        return sentFromPackage;
    }

    @Since(34)
    public int getSentFromUid() {
        if (Build.VERSION.SDK_INT < 34)
            throw new NoSuchMethodError("BroadcastReceiver.getSentFromUid() needs API level 34");
        return sentFromUid;
    }

    public static class PendingResult {
        private final Runnable onFinish;
        private boolean finished;

        PendingResult(Runnable onFinish) {
            this.onFinish = onFinish;
        }

        public final void finish() {
            synchronized (this) {
                if (finished)
                    throw new IllegalStateException("Broadcast already finished");
                finished = true;
            }
            onFinish.run();
        }
    }

    /**
     * The device's delivery: onReceive with the sender's identity when it
     * shared it, then done once onReceive returns, or once the pending result
     * that goAsync() handed out is finished.
     */
    static void deliver(BroadcastReceiver receiver, Context context, Intent intent, String sentFromPackage,
                        int sentFromUid, Runnable done) {
        receiver.sentFromPackage = sentFromPackage;
        receiver.sentFromUid = sentFromUid;
        PendingResult result = new PendingResult(done);
        receiver.pendingResult = result;
        try {
            receiver.onReceive(context, intent);
        } finally {
            boolean handedOut = receiver.async;
            receiver.pendingResult = null;
            if (!handedOut)
                result.finish();
        }
    }
}
