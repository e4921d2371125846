// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

namespace Corvane::Testing {

// The command queue's table, the same for every road to the distributor.
// Columns: "steps" (QString), "expectedCalls" (QString), "expectedState"
// (Connector::State).
//
// Steps: R register, U unregister, E/F/X the distributor answers new endpoint,
// registration failed, unregistered for the token last sent; X0 unregistered
// without a token; Xo for another token (one warning); K<n> sets VAPID key "key<n>";
// Q1/Q0 sets whether a key is required.
//
// Calls: "register T<n> <key>" and "unregister T<n>", joined by "; ", where
// T<n> is the n-th distinct token the connector sent.
void addCommandSequenceRows();

// A call a road made to the distributor: "register" (value: the VAPID key),
// "unregister" or "acknowledge" (value: the message id).
struct ScriptedCall
{
    QString member;
    QString token;
    QString value;
};

// The calls in the table's form: tokens become T1, T2, ... in order of
// appearance, and an unregister shows no value.
QString callScript(const QList<ScriptedCall> &calls);

} // namespace Corvane::Testing
