// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace Corvane::Testing {

// Steers the Java stand-in org.quarn.corvane.Distributor and reads back the
// calls the library made on it. Null QStrings cross as Java null and back, so
// tests can tell null from empty with isNull(). A Java exception in any of
// these ends the run through qFatal: it means the harness is broken.
class DistributorControl
{
public:
    // Forgets all calls; selectDistributor() returns null again, no member
    // throws and register() gives no answer.
    static void reset();
    // What selectDistributor() returns next, null included.
    static void setSelected(const QString &name);
    // member: "selectDistributor", "<init>", "register", "unregister" or
    // "acknowledge". A throwing member still records its call first.
    static void setThrowing(const QString &member, bool throwing);
    // kind: a null QString for no answer, "newEndpoint" or "registrationFailed";
    // register() then calls that MessageReceiver native with its token and value
    // before returning.
    static void setRegisterAnswer(const QString &kind, const QString &value = QString());
    // As the Java side's DistributorChoice reports a changed choice (cause
    // "selected", "missing", ...), on this thread: selectDistributor()
    // returns it from then on (null for ""), and the library has taken the
    // report when this returns.
    static void reportChoice(const QString &distributor, const QString &cause);
    // Every call so far in order, each as {member, arguments...}; a Context
    // argument appears as its name.
    static QList<QStringList> calls();
    // The token of the last register or unregister call; null when none was made.
    static QString lastToken();

    // Calls as readable lines that keep null apart from "", for QCOMPARE:
    // {"register", "t", QString(), ""} becomes register("t", null, "").
    static QStringList describe(const QList<QStringList> &calls);
};

} // namespace Corvane::Testing
