// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package android.os;

/** Marker here: the stand-in never parcels anything across processes. */
public interface Parcelable {
}
