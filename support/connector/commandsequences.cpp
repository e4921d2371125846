// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "commandsequences.h"

#include <Corvane/connector.h>

#include <QtTest/QTest>

using namespace Qt::StringLiterals;

namespace Corvane::Testing {

// Supplies the rows of a data-driven test and writes recorded calls in the same notation. Each row
// pairs a script of steps with the calls and the final state it must lead to; callScript()
// produces the text to hold against expectedCalls, so its format and the rows must change
// together. The rows need a current test table, so call addCommandSequenceRows() from a test's
// _data function.
void addCommandSequenceRows()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("expectedCalls");
    QTest::addColumn<Corvane::Connector::State>("expectedState");

    // The blank after T1 belongs to the expected text: callScript() writes it before the key even
    // when the key is empty.
    QTest::newRow("register") << u"R"_s << u"register T1 "_s << Corvane::Connector::Registering;
    QTest::newRow("register twice while out") << u"R R"_s << u"register T1 "_s << Corvane::Connector::Registering;
    QTest::newRow("register, endpoint") << u"R E"_s << u"register T1 "_s << Corvane::Connector::Registered;
    QTest::newRow("registered, register again") << u"R E R"_s << u"register T1 "_s << Corvane::Connector::Registered;
    QTest::newRow("unregister when unregistered") << u"U"_s << u""_s << Corvane::Connector::Unregistered;
    QTest::newRow("unregister waits for the endpoint")
        << u"R U"_s << u"register T1 "_s << Corvane::Connector::Registering;
    // The endpoint releases the waiting unregister. The state is still Registered because no X has
    // answered it yet.
    QTest::newRow("unregister sent after the endpoint")
        << u"R U E"_s << u"register T1 ; unregister T1"_s << Corvane::Connector::Registered;
    // A token that never got an endpoint is unknown to the distributor, which
    // would not answer its unregistration: that ends here.
    QTest::newRow("unregister after a failure ends locally")
        << u"R U F"_s << u"register T1 "_s << Corvane::Connector::Unregistered;
    // A changed key brings a new token, T2; the row "failure, then register with the same token"
    // repeats R without a new key and keeps T1.
    QTest::newRow("new key after a failure registers afresh")
        << u"R F K1"_s << u"register T1 ; register T2 key1"_s << Corvane::Connector::Registering;
    QTest::newRow("unregister after the distributor ended it ends locally")
        << u"R E X U R"_s << u"register T1 ; register T2 "_s << Corvane::Connector::Registering;
    // U and R cancel while the first register is out, so E finds nothing left to send.
    QTest::newRow("queued unregister and register cancel")
        << u"R U R E"_s << u"register T1 "_s << Corvane::Connector::Registered;
    QTest::newRow("register queued behind an unregister that is out")
        << u"R E U R X"_s << u"register T1 ; unregister T1; register T2 "_s << Corvane::Connector::Registering;
    QTest::newRow("register, unregister, register again")
        << u"R E U X R"_s << u"register T1 ; unregister T1; register T2 "_s << Corvane::Connector::Registering;
    QTest::newRow("failure, then register with the same token")
        << u"R F R"_s << u"register T1 ; register T1 "_s << Corvane::Connector::Registering;
    // The register is held, not dropped: in the next two rows K1 or Q0 sends it without another R.
    QTest::newRow("required key holds the register back")
        << u"Q1 R"_s << u""_s << Corvane::Connector::Unregistered;
    QTest::newRow("a key releases the held register")
        << u"Q1 R K1"_s << u"register T1 key1"_s << Corvane::Connector::Registering;
    QTest::newRow("dropping the requirement releases it")
        << u"Q1 R Q0"_s << u"register T1 "_s << Corvane::Connector::Registering;
    QTest::newRow("same key again changes nothing")
        << u"K1 R E K1"_s << u"register T1 key1"_s << Corvane::Connector::Registered;
    // K1 sends the unregister for T1, and only its answer X lets the register for T2 go out with
    // key1.
    QTest::newRow("new key while registered re-registers")
        << u"R E K1 X"_s << u"register T1 ; unregister T1; register T2 key1"_s
        << Corvane::Connector::Registering;
    QTest::newRow("new key while the registration is out")
        << u"R K1 E X"_s << u"register T1 ; unregister T1; register T2 key1"_s
        << Corvane::Connector::Registering;
    // K2 arrives before X, so the register that follows carries key2 and key1 is never sent.
    QTest::newRow("two new keys while registered")
        << u"R E K1 K2 X"_s << u"register T1 ; unregister T1; register T2 key2"_s
        << Corvane::Connector::Registering;
    // Xo names another token, so T1's unregister stays out and R has to wait for X.
    QTest::newRow("another token's unregistered answer leaves the unregister out")
        << u"R E U Xo R X"_s << u"register T1 ; unregister T1; register T2 "_s
        << Corvane::Connector::Registering;
    // X0 ends T1 for good and the next R takes T2, whereas after F the same token is used again.
    QTest::newRow("unregistered without a token ends a register that is out")
        << u"R X0 R"_s << u"register T1 ; register T2 "_s << Corvane::Connector::Registering;
}

QString callScript(const QList<ScriptedCall> &calls)
{
    // A token's position here is its number, so calls with tokens a, b, a show T1, T2, T1 and
    // random tokens still give a fixed text.
    QStringList tokens;
    QStringList lines;
    for (const ScriptedCall &call : calls) {
        if (!tokens.contains(call.token))
            tokens.append(call.token);
        QString line = call.member + u" T"_s + QString::number(tokens.indexOf(call.token) + 1);
        // The test is for unregister alone, so an acknowledge shows its message id.
        if (call.member != u"unregister")
            line += u' ' + call.value;
        lines << line;
    }
    // No calls give an empty string, which is what rows such as "unregister when unregistered"
    // expect.
    return lines.join(u"; "_s);
}

} // namespace Corvane::Testing
