// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "dbustestmain.h"
#include "testapplication.h"
#include "testdistributor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QtTest>

#include <memory>
#include <vector>

using namespace Corvane::Testing;

namespace {

// The tests use short names such as "b"; the full bus name is then org.unifiedpush.Distributor.b.
const QString prefix = QStringLiteral("org.unifiedpush.Distributor.");
// Shared by all application runs in these tests, so one run has to be stopped before the next one
// starts.
const QString appBusName = QStringLiteral("org.example.pushtest");

// Returns it not yet started: the caller picks the name and checks the result of start(). A
// pointer lets a test keep several in a vector, or replace one with a new process.
std::unique_ptr<TestDistributor> makeDistributor()
{
    return std::make_unique<TestDistributor>(QStringLiteral(CORVANE_TEST_DISTRIBUTOR));
}

// The service name decides which stored registration a run finds, so rows that must not affect
// each other pass different ones. With --register the application registers without being told to.
QStringList appArguments(const QString &service)
{
    return {QStringLiteral("--bus-name"), appBusName, QStringLiteral("--service"), service,
            QStringLiteral("--register"), QStringLiteral("chat")};
}

// The Register calls a distributor got, as (interface, token) pairs.
QList<QPair<QString, QString>> registrations(TestDistributor &distributor)
{
    QList<QPair<QString, QString>> found;
    for (const TestDistributor::Call &call : distributor.calls()) {
        // The distributor records other calls too, and these must not disturb the counts.
        if (call.member != QLatin1String("Register"))
            continue;
        // Distributor2 carries the token in its dictionary, Distributor1 as the second argument.
        // Should it be missing, both ways give an empty string rather than fail.
        const QString token = call.interface.endsWith(QLatin1Char('2'))
            ? call.dictionary().value(QStringLiteral("token")).toString()
            : call.arguments.value(1).toString();
        found.append({call.interface, token});
    }
    return found;
}

} // namespace

// Runs the connector in a separate application process against real distributor processes on the
// private bus. Each test compares two views: the lines the application prints about its state,
// endpoint and debug messages, and the Register calls the distributors recorded. Waiting for a
// printed line is what puts the steps in order, since the processes run independently.
class tst_DBusDistributors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void selection_data();
    void selection();
    void distributorAppears_data();
    void distributorAppears();
    void distributorComesBack_data();
    void distributorComesBack();
};

// Covers the order of preference: a running distributor named in the environment, then the user's
// saved choice if it runs, then the first by name.
void tst_DBusDistributors::selection_data()
{
    QTest::addColumn<QStringList>("running"); // in the order they start
    QTest::addColumn<QString>("environment"); // UNIFIEDPUSH_DISTRIBUTOR, unset when null
    QTest::addColumn<QString>("saved"); // the user's saved choice; empty: none
    QTest::addColumn<QString>("chosen"); // empty: none
    QTest::addColumn<QStringList>("others"); // listed in the debug line, when there is one

    // Started in neither sorted nor reverse order, so "a" can be chosen for its name but not for
    // having started first or last.
    const QStringList three{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")};
    // Null, and so also empty, which is what the saved column is tested for.
    const QString none;
    // The environment may give the whole bus name, as here, or just its last part, as in the next
    // row.
    QTest::newRow("full name") << three << prefix + QStringLiteral("b") << none << QStringLiteral("b") << QStringList();
    QTest::newRow("suffix") << three << QStringLiteral("c") << none << QStringLiteral("c") << QStringList();
    QTest::newRow("only one") << QStringList{QStringLiteral("x")} << QString() << none << QStringLiteral("x")
                              << QStringList();
    // A name that is not running does not block the choice: with "y" named and "x" running, "x" is
    // taken.
    QTest::newRow("only one, another named") << QStringList{QStringLiteral("x")} << QStringLiteral("y") << none
                                             << QStringLiteral("x") << QStringList();
    // The others are expected in sorted order as well, b before c, although c started first.
    QTest::newRow("several: first sorted")
        << three << QString() << none << QStringLiteral("a") << QStringList{QStringLiteral("b"), QStringLiteral("c")};
    QTest::newRow("several, one not there named")
        << three << QStringLiteral("d") << none << QStringLiteral("a")
        << QStringList{QStringLiteral("b"), QStringLiteral("c")};
    // No others are listed, because a choice the user made is not reported as a pick among
    // several.
    QTest::newRow("the saved choice") << three << QString() << QStringLiteral("b") << QStringLiteral("b")
                                      << QStringList();
    QTest::newRow("the environment over the saved choice")
        << three << QStringLiteral("c") << QStringLiteral("b") << QStringLiteral("c") << QStringList();
    QTest::newRow("the saved choice over one named that is not there")
        << three << QStringLiteral("d") << QStringLiteral("b") << QStringLiteral("b") << QStringList();
    QTest::newRow("none") << QStringList() << QString() << none << QString() << QStringList();
    QTest::newRow("none, one named") << QStringList() << QStringLiteral("a") << none << QString() << QStringList();
}

// The application registers with the chosen distributor only, and its
// NewEndpoint call is believed: it ends Registered.
void tst_DBusDistributors::selection()
{
    QFETCH(QStringList, running);
    QFETCH(QString, environment);
    QFETCH(QString, saved);
    QFETCH(QString, chosen);
    QFETCH(QStringList, others);

    std::vector<std::unique_ptr<TestDistributor>> distributors;
    // Keeps distributors[i] matched to running[i], which the loop over the results relies on.
    for (const QString &name : running) {
        distributors.push_back(makeDistributor());
        QVERIFY2(distributors.back()->start(name), qPrintable(distributors.back()->errorString()));
    }
    QString choiceFile;
    // A failed check returns early, and a choice file left behind would then decide the following
    // rows. The path is captured by reference because it is not known until the earlier
    // application has printed it.
    const auto removeChoice = qScopeGuard([&] {
        if (!choiceFile.isEmpty())
            QFile::remove(choiceFile);
    });
    if (!saved.isEmpty()) {
        // The user chose it in an earlier run of the application.
        TestApplication earlier;
        // Uses another service name than the run under test, so the saved choice has to hold for
        // the application as a whole and not for one service.
        QVERIFY(earlier.start({QStringLiteral("--bus-name"), appBusName, QStringLiteral("--service"),
                               QStringLiteral("earlier")}));
        choiceFile = earlier.waitForLineStartingWith(QStringLiteral("choicefile "));
        earlier.send("select " + (prefix + saved).toUtf8());
        // The confirmation has to arrive before the application is stopped, or the choice might
        // not be saved yet.
        QVERIFY(earlier.waitForLine(QStringLiteral("selected true")));
        earlier.stop();
        // Anything the earlier run sent would otherwise count in the checks below.
        for (const auto &distributor : distributors)
            distributor->clearCalls();
    }
    TestApplication app;
    // Null leaves the variable unset; an empty but non-null string would set it to nothing, which
    // is a different case.
    const QStringList env = environment.isNull() ? QStringList()
                                                 : QStringList{QStringLiteral("UNIFIEDPUSH_DISTRIBUTOR=") + environment};
    QVERIFY(app.start(appArguments(QStringLiteral("selection")), env));

    if (chosen.isEmpty()) {
        QVERIFY2(app.waitForLine(QStringLiteral("state NoDistributor")), qPrintable(app.lines().join(QLatin1Char('\n'))));
        app.stop();
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        // Read after the stop, when no more lines can come: the last state has to be NoDistributor
        // still.
        QVERIFY(app.linesStartingWith(QStringLiteral("state ")).endsWith(QStringLiteral("NoDistributor")));
        return;
    }
    QVERIFY2(app.waitForLine(QStringLiteral("state Registered")), qPrintable(app.lines().join(QLatin1Char('\n'))));

    for (qsizetype i = 0; i < running.size(); ++i) {
        // Needs no wait, since the application cannot be Registered before its Register call has
        // arrived. The distributors that were not chosen must have got none.
        const auto got = registrations(*distributors[i]);
        if (running[i] == chosen) {
            QCOMPARE(got.size(), 1);
            QCOMPARE(got[0].first, QStringLiteral("org.unifiedpush.Distributor2"));
        } else {
            QVERIFY2(got.isEmpty(), qPrintable(running[i]));
        }
    }
    // The result holds the rest of each line without the prefix, so the expected text below starts
    // at "chose".
    const QStringList several = app.linesStartingWith(QStringLiteral("debug Several UnifiedPush distributors; "));
    if (others.isEmpty()) {
        QCOMPARE(several, QStringList());
    } else {
        // Rebuilds how Qt prints a string list in debug output: b and c become
        // QList("org.unifiedpush.Distributor.b", "org.unifiedpush.Distributor.c").
        QStringList quoted;
        for (const QString &other : others)
            quoted.append(QLatin1Char('"') + prefix + other + QLatin1Char('"'));
        // Comparing whole lists also makes sure that the line appears exactly once.
        QCOMPARE(several, QStringList{QStringLiteral("chose \"%1\" over QList(%2)").arg(prefix + chosen, quoted.join(QStringLiteral(", ")))});
    }
    app.stop();
    QCOMPARE(app.exitCode(), 0);
}

// "first" is the distributor that distributorAppears() stores a registration with, so the name in
// "appearing" decides whether the same one returns or a different one shows up.
void tst_DBusDistributors::distributorAppears_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("appearing");
    QTest::newRow("nothing stored") << false << QStringLiteral("late");
    QTest::newRow("a registration stored with it") << true << QStringLiteral("first");
    QTest::newRow("a registration stored with another") << true << QStringLiteral("late");
}

// NoDistributor until one appears; then Unregistered, and a stored
// registration registers again at once: under its token with the
// distributor it was stored with, under a new one with another.
void tst_DBusDistributors::distributorAppears()
{
    QFETCH(bool, stored);
    QFETCH(QString, appearing);
    // Built from both columns, so no row finds what another row stored.
    const QString service = QStringLiteral("appears%1%2").arg(stored).arg(appearing);
    QString storedToken;
    if (stored) {
        auto first = makeDistributor();
        QVERIFY2(first->start(QStringLiteral("first")), qPrintable(first->errorString()));
        TestApplication app;
        QVERIFY(app.start(appArguments(service)));
        QVERIFY2(app.waitForLine(QStringLiteral("state Registered")), qPrintable(app.lines().join(QLatin1Char('\n'))));
        // The application ends while its distributor is still there, so what it leaves stored is a
        // working registration.
        app.stop();
        const auto got = registrations(*first);
        QCOMPARE(got.size(), 1);
        storedToken = got[0].second;
        first->stop();
        // If the name were still taken, the application started below would find a distributor and
        // not begin in NoDistributor.
        QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(first->busName()).value());
    }

    TestApplication app;
    // Without --register: only a stored registration may register by itself.
    QVERIFY(app.start({QStringLiteral("--bus-name"), appBusName, QStringLiteral("--service"), service}));
    // Seen before the distributor starts; otherwise the application might find it at once and skip
    // this state.
    QVERIFY2(app.waitForLine(QStringLiteral("state NoDistributor")), qPrintable(app.lines().join(QLatin1Char('\n'))));

    auto late = makeDistributor();
    QVERIFY2(late->start(appearing), qPrintable(late->errorString()));
    QVERIFY2(app.waitForLine(QStringLiteral("state Unregistered")), qPrintable(app.lines().join(QLatin1Char('\n'))));
    if (stored) {
        QVERIFY2(app.waitForLine(QStringLiteral("state Registered")), qPrintable(app.lines().join(QLatin1Char('\n'))));
        const auto got = registrations(*late);
        QCOMPARE(got.size(), 1);
        // Checks both directions in one comparison: the token must be the stored one when "first"
        // returns, and must be a different one when "late" appears.
        QCOMPARE(got[0].second == storedToken, appearing == QLatin1String("first"));
    } else {
        // Without a stored registration the new distributor gets no Register until the command
        // below asks for it.
        QCOMPARE(registrations(*late).size(), 0);
        app.send("register chat");
        QVERIFY2(app.waitForLine(QStringLiteral("state Registered")), qPrintable(app.lines().join(QLatin1Char('\n'))));
        QCOMPARE(registrations(*late).size(), 1);
    }
    const QStringList states{QStringLiteral("NoDistributor"), QStringLiteral("Unregistered"),
                             QStringLiteral("Registering"), QStringLiteral("Registered")};
    // The full list of states, so an extra step or a repeated one fails too. It is the same
    // whether the registration was stored or asked for.
    QCOMPARE(app.linesStartingWith(QStringLiteral("state ")), states);
    app.stop();
    QCOMPARE(app.exitCode(), 0);
}

// The rows differ in how the distributor leaves: its process ends, or it gives up the name and
// keeps its process and unique name.
void tst_DBusDistributors::distributorComesBack_data()
{
    QTest::addColumn<bool>("newProcess");
    QTest::newRow("a new process") << true;
    QTest::newRow("the same connection") << false;
}

// Gone, the distributor leaves state and endpoint alone; back under the same
// name, it gets a Register under the same token and the connector takes the
// endpoint it reports now.
void tst_DBusDistributors::distributorComesBack()
{
    QFETCH(bool, newProcess);
    auto distributor = makeDistributor();
    QVERIFY2(distributor->start(QStringLiteral("back")), qPrintable(distributor->errorString()));
    // Set before the application starts, so that its first registration already gets this
    // endpoint. It differs from the later one in its path, which makes the change visible.
    QVERIFY(distributor->setRegisterAnswer(TestDistributor::RegisterAnswer::Succeed,
                                           QStringLiteral("https://push.example.org/first/{token}")));
    TestApplication app;
    QVERIFY(app.start(appArguments(QStringLiteral("back%1").arg(newProcess))));
    QVERIFY2(app.waitForLine(QStringLiteral("state Registered")), qPrintable(app.lines().join(QLatin1Char('\n'))));
    const auto first = registrations(*distributor);
    QCOMPARE(first.size(), 1);
    const QString token = first[0].second;
    const QString firstEndpoint = QStringLiteral("https://push.example.org/first/") + token;
    QCOMPARE(app.linesStartingWith(QStringLiteral("endpoint ")), QStringList{firstEndpoint});

    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (newProcess)
        distributor->stop();
    else
        QVERIFY2(distributor->releaseName(), qPrintable(distributor->errorString()));
    // The bus is asked first, then the application's own line is awaited, so both agree that the
    // distributor is gone before anything is counted.
    QTRY_VERIFY(!bus->isServiceRegistered(distributor->busName()).value());
    QVERIFY2(app.waitForLine(QStringLiteral("debug The distributor \"%1\" went away").arg(distributor->busName())), qPrintable(app.lines().join(QLatin1Char('\n'))));
    // Taken after the "went away" line, so lines from this index on belong to the time of absence
    // and the return.
    const int linesWhileGone = int(app.lines().size());

    // Contains the old token, so a registration under a new one could not produce this endpoint.
    const QString secondEndpoint = QStringLiteral("https://push.example.org/message/") + token;
    if (newProcess) {
        // The new process answers with its default endpoint, .../message/{token}.
        distributor = makeDistributor();
        QVERIFY2(distributor->start(QStringLiteral("back")), qPrintable(distributor->errorString()));
    } else {
        // The same process still remembers the first Register, and the count below must show the
        // renewed one alone. A new process starts with an empty list.
        QVERIFY(distributor->clearCalls());
        QVERIFY(distributor->setRegisterAnswer(TestDistributor::RegisterAnswer::Succeed,
                                               QStringLiteral("https://push.example.org/message/{token}")));
        // Comes after the new answer is set, because the application registers again as soon as
        // the name is back and would otherwise be given the first endpoint.
        QVERIFY2(distributor->acquireName(), qPrintable(distributor->errorString()));
    }
    // The 1 skips one matching line, the first endpoint. This index counts endpoint lines, while
    // linesStartingWith() below is given a position among all lines.
    QCOMPARE(app.waitForLineStartingWith(QStringLiteral("endpoint "), 1), secondEndpoint);
    const auto again = registrations(*distributor);
    QCOMPARE(again.size(), 1);
    QCOMPARE(again[0].second, token);
    // Nothing changed while it was gone, and the state never left Registered.
    QCOMPARE(app.linesStartingWith(QStringLiteral("endpoint "), linesWhileGone), QStringList{secondEndpoint});
    QCOMPARE(app.linesStartingWith(QStringLiteral("endpoint ")), (QStringList{firstEndpoint, secondEndpoint}));
    // Begins with Unregistered rather than NoDistributor because the distributor was running
    // before the application started.
    QCOMPARE(app.linesStartingWith(QStringLiteral("state ")),
             (QStringList{QStringLiteral("Unregistered"), QStringLiteral("Registering"), QStringLiteral("Registered")}));
    app.stop();
    QCOMPARE(app.exitCode(), 0);
}

CORVANE_DBUS_TEST_MAIN(tst_DBusDistributors)

#include "tst_dbusdistributors.moc"
