// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// The picture of the connector's states (docs/connector-states.dot) against
// the code. The connector has no transition table to draw it from, so this
// drives connectors through event sequences, records every state change
// with the event that caused it, and requires the recorded transitions and
// the picture's edges to be the same set: each edge occurs, and no
// transition occurs that the picture lacks.

#include <Corvane/connector.h>

#include "distributorcontrol.h"
#include "javareceiver.h"
#include "jvmtestmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMetaEnum>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <algorithm>
#include <memory>

using namespace Corvane;
using namespace Corvane::Testing;
using namespace Qt::StringLiterals;

namespace {

const QString service = u"states"_s;
const QString firstDistributor = u"org.example.distributor"_s;
const QString otherDistributor = u"org.example.other"_s;
const QString startNode = u"start"_s;
// A state change that follows the first one within the same event: only a
// registration the connector starts by itself can make it, one queued
// behind an unregistration or one moving to another distributor.
const QString registersAgain = u"registers again"_s;

QString transition(const QString &from, const QString &event, const QString &to)
{
    return from + u" -> "_s + to + u" : "_s + event;
}

QString stateName(Connector::State state)
{
    return QString::fromLatin1(QMetaEnum::fromType<Connector::State>().valueToKey(state));
}

// Edges of the picture, one per line of each edge's label.
QSet<QString> pictureTransitions(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = u"cannot read "_s + path;
        return {};
    }
    static const QRegularExpression edge(u"^\\s*(\\w+)\\s*->\\s*(\\w+)\\s*\\[label=\"([^\"]*)\"\\];$"_s);
    QSet<QString> edges;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString &line : lines) {
        if (!line.contains(u"->"))
            continue;
        const QRegularExpressionMatch match = edge.match(line);
        if (!match.hasMatch()) {
            *error = u"an edge the test cannot read: "_s + line;
            return {};
        }
        for (const QString &event : match.captured(3).split(u"\\n"_s))
            edges.insert(transition(match.captured(1), event, match.captured(2)));
    }
    return edges;
}

QString stateFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) + u"/corvane-"_s
        + service;
}

// Runs one sequence of steps on a fresh connector and records what it does.
// Steps: C construct with a distributor selected, C0 with none, Cs with a
// stored registration; R registerClient, U unregisterClient; E newEndpoint
// (a new endpoint each time), F registrationFailed, X unregistered, all for
// the token last sent; X0 unregistered without a token; M a message; K a new
// VAPID key; Q1/Q0 a VAPID key required or not; D the user's choice moves to
// another distributor, D0 to none (the one in use was uninstalled), Da to
// one after none, Ds to the one in use again.
class Walk
{
public:
    explicit Walk(QSet<QString> *recorded) : recorded(recorded) {}

    void run(const QStringList &steps)
    {
        for (const QString &step : steps) {
            if (step.startsWith(u'C'))
                construct(step);
            else
                apply(step);
            if (QTest::currentTestFailed())
                return;
        }
    }

    Connector::State state() const { return connector->state(); }

private:
    void construct(const QString &step)
    {
        QString event = u"distributor found"_s;
        if (step == u"C0") {
            distributor.clear();
            DistributorControl::setSelected(distributor);
            QTest::ignoreMessage(QtWarningMsg, "No UnifiedPush distributor found.");
            event = u"no distributor"_s;
        } else if (step == u"C2") {
            other = std::make_unique<Connector>(service);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^A connector for the service .* is live already"_s));
            event = u"service name in use"_s;
        } else if (step == u"Cs") {
            QSettings settings(stateFile(), QSettings::IniFormat);
            settings.setValue(u"Client/Token"_s, u"{stored-token}"_s);
            settings.setValue(u"Client/Endpoint"_s, u"https://push.example/message?stored"_s);
            settings.setValue(u"Client/Description"_s, u"stored"_s);
            settings.sync();
            event = u"stored registration"_s;
        } else {
            QCOMPARE(step, u"C"_s);
        }
        // What happens inside the constructor shows only as the state it ends in.
        connector = std::make_unique<Connector>(service);
        recorded->insert(transition(startNode, event, stateName(connector->state())));
        QObject::connect(connector.get(), &Connector::stateChanged, connector.get(),
                         [this](Connector::State state) { changes.append(state); });
    }

    void apply(const QString &step)
    {
        const Connector::State before = connector->state();
        const qsizetype callsBefore = DistributorControl::calls().size();
        QSignalSpy received(connector.get(), &Connector::messageReceived);
        QVERIFY(received.isValid());
        changes.clear();

        const QString token = DistributorControl::lastToken();
        QString event;
        if (step == u"R") {
            const bool waits = connector->vapidPublicKeyRequired() && connector->vapidPublicKey().isEmpty();
            event = waits ? u"registerClient [VAPID key missing]"_s : u"registerClient"_s;
            if (before == Connector::NoDistributor)
                event = u"registerClient [no distributor yet]"_s;
            connector->registerClient(u"states"_s);
        } else if (step == u"U") {
            event = u"unregisterClient"_s;
            connector->unregisterClient();
        } else if (step == u"E") {
            event = u"newEndpoint"_s;
            JavaReceiver::newEndpoint(token, u"https://push.example/UP?"_s + QString::number(++endpoints));
        } else if (step == u"F") {
            event = u"registrationFailed"_s;
            JavaReceiver::registrationFailed(token, u"refused"_s);
        } else if (step == u"X" || step == u"X0") {
            event = u"unregistered"_s;
            JavaReceiver::unregistered(step == u"X" ? token : QString());
        } else if (step == u"M") {
            event = u"message"_s;
            JavaReceiver::message(token, QByteArray("hello"), u"m1"_s);
            QCOMPARE(received.count(), 1);
        } else if (step == u"K") {
            event = u"VAPID key changes"_s;
            connector->setVapidPublicKey(u"key"_s + QString::number(++keys));
        } else if (step == u"T") {
            event = u"no answer in time"_s;
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^The distributor did not .* in time"_s));
            QTRY_VERIFY(!changes.isEmpty());
        } else if (step == u"D" || step == u"Da") {
            // The Java side reports another choice, or the first one after none.
            event = step == u"D" ? u"distributor changes"_s : u"distributor appears"_s;
            distributor = distributor == firstDistributor ? otherDistributor : firstDistributor;
            DistributorControl::reportChoice(distributor, u"selected"_s);
        } else if (step == u"Ds") {
            event = u"distributor chosen again"_s;
            DistributorControl::reportChoice(distributor, u"selected"_s);
        } else if (step == u"D0") {
            event = u"distributor gone"_s;
            distributor.clear();
            QTest::ignoreMessage(QtWarningMsg, "No UnifiedPush distributor found.");
            DistributorControl::reportChoice(distributor, u"missing"_s);
        } else if (step == u"Q1" || step == u"Q0") {
            event = step == u"Q1" ? u"VAPID key required"_s : u"VAPID key no longer required"_s;
            connector->setVapidPublicKeyRequired(step == u"Q1");
        } else {
            QFAIL(qPrintable(u"unknown step "_s + step));
        }

        if (changes.isEmpty()) {
            recorded->insert(transition(stateName(before), event, stateName(before)));
            return;
        }
        QCOMPARE(changes.last(), connector->state());
        Connector::State from = before;
        for (qsizetype i = 0; i < changes.size(); ++i) {
            QString label = event;
            if (i > 0) {
                // A second change in one event must be a registration starting.
                const QList<QStringList> calls = DistributorControl::calls().mid(callsBefore);
                const bool registered = std::any_of(calls.cbegin(), calls.cend(), [](const QStringList &call) {
                    return call.value(0) == u"register";
                });
                label = registered ? registersAgain : event + u" (again, without a register)"_s;
            }
            recorded->insert(transition(stateName(from), label, stateName(changes[i])));
            from = changes[i];
        }
    }

    QSet<QString> *recorded;
    std::unique_ptr<Connector> other; // of the same service, made first
    std::unique_ptr<Connector> connector;
    QList<Connector::State> changes;
    int endpoints = 0;
    int keys = 0;
    QString distributor = firstDistributor; // the one in use
};

} // namespace

class tst_States : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pictureNamesTheStates();
    void pictureAgreesWithTheConnector();
    void cleanup();

private:
    static void reset();
};

void tst_States::reset()
{
    DistributorControl::reset();
    DistributorControl::setSelected(firstDistributor);
    QDir(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)).removeRecursively();
}

void tst_States::cleanup()
{
    Connector::setDistributorTimeout(25000);
    CORVANE_VERIFY_NO_JNI_WARNINGS();
}

void tst_States::pictureNamesTheStates()
{
    QString error;
    const QSet<QString> edges = pictureTransitions(QStringLiteral(CORVANE_STATE_PICTURE), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!edges.isEmpty());

    // Every node is a state (or the start), and every state is drawn.
    QSet<QString> nodes;
    static const QRegularExpression ends(u"^(\\w+) -> (\\w+) : "_s);
    for (const QString &edge : edges) {
        const QRegularExpressionMatch match = ends.match(edge);
        QVERIFY(match.hasMatch());
        nodes << match.captured(1) << match.captured(2);
    }
    QSet<QString> states{startNode};
    const QMetaEnum meta = QMetaEnum::fromType<Connector::State>();
    for (int i = 0; i < meta.keyCount(); ++i)
        states << QString::fromLatin1(meta.key(i));
    QCOMPARE(nodes, states);
}

void tst_States::pictureAgreesWithTheConnector()
{
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    // The stand-in distributor answers only when a step says so.
    Connector::setDistributorTimeout(30);

    struct Sequence
    {
        const char *steps;
        Connector::State end;
    };
    // Together these take every edge of the picture.
    const Sequence sequences[] = {
        {"C0", Connector::NoDistributor},
        {"Cs", Connector::Registering},
        {"C R E M E U X", Connector::Unregistered},
        {"C R F R F X0", Connector::Unregistered},
        {"C R X0", Connector::Unregistered},
        {"C R E K X", Connector::Registering},
        {"C Q1 R K", Connector::Registering},
        {"C Q1 R Q0", Connector::Registering},
        {"C2", Connector::Error},
        {"C R T", Connector::Error},
        {"C R F U", Connector::Unregistered},
        {"C R E U T", Connector::Unregistered},
        {"C0 Da", Connector::Unregistered},
        {"C D R D", Connector::Registering},
        {"C R E D E D0", Connector::NoDistributor},
        {"C R D0", Connector::NoDistributor},
        {"C R F D", Connector::Registering},
        {"C R F Ds", Connector::Registering},
        {"C0 R Da", Connector::Registering},
        {"C R D0 Da", Connector::Registering},
    };

    QSet<QString> recorded;
    for (const Sequence &sequence : sequences) {
        reset();
        Walk walk(&recorded);
        walk.run(QString::fromLatin1(sequence.steps).split(u' '));
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(walk.state() == sequence.end, sequence.steps);
    }

    QString error;
    const QSet<QString> picture = pictureTransitions(QStringLiteral(CORVANE_STATE_PICTURE), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList notDrawn = QSet<QString>(recorded).subtract(picture).values();
    QStringList neverTaken = QSet<QString>(picture).subtract(recorded).values();
    notDrawn.sort();
    neverTaken.sort();
    QVERIFY2(notDrawn.isEmpty() && neverTaken.isEmpty(),
             qPrintable(u"transitions missing from the picture:\n  "_s + notDrawn.join(u"\n  "_s)
                        + u"\nedges of the picture the connector never took:\n  "_s
                        + neverTaken.join(u"\n  "_s)));
}

CORVANE_JVM_TEST_MAIN(tst_States)
#include "tst_states.moc"
