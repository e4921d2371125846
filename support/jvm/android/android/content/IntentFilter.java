// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package android.content;

import android.os.Parcelable;

import java.util.ArrayList;
import java.util.List;

public class IntentFilter implements Parcelable {
    private final List<String> actions = new ArrayList<>();

    public IntentFilter() {
    }

    public IntentFilter(String action) {
        addAction(action);
    }

    public final void addAction(String action) {
        if (!actions.contains(action))
            actions.add(action);
    }

    public final boolean hasAction(String action) {
        return action != null && actions.contains(action);
    }

    public final int countActions() {
        return actions.size();
    }

    public final String getAction(int index) {
        return actions.get(index);
    }
}
