// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.testing.device;

import android.content.Intent;
import android.os.BadParcelableException;
import android.os.Bundle;
import android.os.Parcelable;

/**
 * A broadcast whose extras hold a Parcelable of a class the receiving
 * application does not have: before API level 33 reading any one extra
 * unparcels them all, and that throws, as any application can make happen
 * by sending such a broadcast to an exported receiver.
 */
final class UnreadableIntent extends Intent {
    UnreadableIntent(Intent o) {
        super(o);
    }

    private static BadParcelableException unreadable() {
        return new BadParcelableException("ClassNotFoundException when unmarshalling: org.example.Foreign");
    }

    @Override
    public Object clone() {
        return new UnreadableIntent(this);
    }

    @Override
    public String getStringExtra(String name) {
        throw unreadable();
    }

    @Override
    public byte[] getByteArrayExtra(String name) {
        throw unreadable();
    }

    @Override
    public boolean hasExtra(String name) {
        throw unreadable();
    }

    @Override
    public Bundle getExtras() {
        throw unreadable();
    }

    @Override
    @Deprecated
    public <T extends Parcelable> T getParcelableExtra(String name) {
        throw unreadable();
    }

    @Override
    public <T> T getParcelableExtra(String name, Class<T> clazz) {
        throw unreadable();
    }
}
