// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package android.os;

public final class Bundle extends BaseBundle implements Cloneable, Parcelable {
    public Bundle() {
    }
}
