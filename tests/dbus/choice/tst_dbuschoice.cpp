// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// The user's choice of distributor on the D-Bus road. In this process:
// Distributors follows the distributors on the bus, and selecting another
// moves a live registration. In applications of their own (a process each,
// so that each chooses afresh): the saved choice across a restart, a saved
// choice that is not on the bus, and choice files that must be ignored.

#include "dbustestmain.h"
#include "messageencryption_p.h"
#include "testapplication.h"
#include "testdistributor.h"

#include <Corvane/connector.h>
#include <Corvane/dbushost.h>
#include <Corvane/distributors.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace Corvane;
using namespace Corvane::Testing;
using namespace Qt::StringLiterals;
using Interface = TestDistributor::ConnectorInterface;

namespace {

const QString prefix = u"org.unifiedpush.Distributor."_s;
const QString busName = u"org.example.choice"_s;
const QString appBusName = u"org.example.choiceapp"_s;

std::unique_ptr<TestDistributor> startDistributor(const QString &name)
{
    auto distributor = std::make_unique<TestDistributor>(QStringLiteral(CORVANE_TEST_DISTRIBUTOR));
    if (!distributor->start(name))
        qWarning("%s", qPrintable(distributor->errorString()));
    return distributor;
}

// The tokens of the Register and Unregister calls a distributor got.
QStringList calls(TestDistributor &distributor, const QString &member)
{
    QStringList tokens;
    for (const TestDistributor::Call &call : distributor.calls()) {
        if (call.member == member)
            tokens << call.dictionary().value(u"token"_s).toString();
    }
    return tokens;
}

QStringList appArguments(const QString &service)
{
    return {u"--bus-name"_s, appBusName, u"--service"_s, service, u"--register"_s, u"chat"_s};
}

// Where the application keeps its choice, as it says, with the folder made;
// empty when it did not say.
QString choiceFilePath()
{
    TestApplication probe;
    if (!probe.start({u"--bus-name"_s, appBusName, u"--service"_s, u"probe"_s}))
        return {};
    const QString path = probe.waitForLineStartingWith(u"choicefile "_s);
    probe.stop();
    return !path.isEmpty() && QDir().mkpath(QFileInfo(path).absolutePath()) ? path : QString();
}

} // namespace

class tst_DBusChoice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void availableFollowsTheBus();
    void selectMovesTheRegistration();
    void selectRefuses();
    void savedChoiceAcrossRestart();
    void savedChoiceIsWaitedFor();
    void registerBeforeAnyDistributor_data();
    void registerBeforeAnyDistributor();
    void choiceAfterRefusal_data();
    void choiceAfterRefusal();
    void ignoredChoiceFiles_data();
    void ignoredChoiceFiles();
    void narrowsWideChoiceFile();
};

void tst_DBusChoice::initTestCase()
{
    DBusHost::setApplicationBusName(busName);
    QVERIFY(Distributors::instance());
}

void tst_DBusChoice::cleanup()
{
    // The choice outlives a test function otherwise.
    Distributors::instance()->select(QString());
}

void tst_DBusChoice::availableFollowsTheBus()
{
    Distributors *distributors = Distributors::instance();
    QSignalSpy availableChanged(distributors, &Distributors::availableChanged);
    QVERIFY(availableChanged.isValid());
    QCOMPARE(distributors->available(), QStringList());

    auto b = startDistributor(u"listb"_s);
    auto a = startDistributor(u"lista"_s);
    QTRY_COMPARE(distributors->available(), (QStringList{prefix + u"lista"_s, prefix + u"listb"_s}));
    QCOMPARE(availableChanged.count(), 2);
    QCOMPARE(distributors->displayName(prefix + u"lista"_s), u"lista"_s);
    QCOMPARE(distributors->displayName(prefix + u"other"_s), QString());
    QVERIFY(!distributors->isForced());
    QCOMPARE(distributors->chosen(), QString());
    QVERIFY(!distributors->linkDefault()); // only on Android

    b.reset();
    QTRY_COMPARE(distributors->available(), QStringList{prefix + u"lista"_s});
    QCOMPARE(availableChanged.count(), 3);
}

// A registered connector follows the user's choice: the old distributor is
// told, the new one takes a new token, the endpoint is the new one's, the
// keys stay, and from then on only the new one's messages count.
void tst_DBusChoice::selectMovesTheRegistration()
{
    auto first = startDistributor(u"movea"_s);
    auto second = startDistributor(u"moveb"_s);
    Distributors *distributors = Distributors::instance();
    QTRY_COMPARE(distributors->available().size(), 2);
    QVERIFY(distributors->select(prefix + u"movea"_s));

    Connector connector(u"moving"_s);
    connector.registerClient(u"chat"_s);
    QTRY_COMPARE(connector.state(), Connector::Registered);
    const QString oldToken = calls(*first, u"Register"_s).value(0);
    QVERIFY(!oldToken.isEmpty());
    const QString oldEndpoint = connector.endpoint();
    const QByteArray publicKey = connector.contentEncryptionPublicKey();
    const QByteArray authSecret = connector.contentEncryptionAuthSecret();

    QSignalSpy endpointChanged(&connector, &Connector::endpointChanged);
    QSignalSpy currentChanged(distributors, &Distributors::currentChanged);
    QSignalSpy received(&connector, &Connector::messageReceived);
    QVERIFY(endpointChanged.isValid() && currentChanged.isValid() && received.isValid());
    QVERIFY(distributors->select(prefix + u"moveb"_s));
    QCOMPARE(distributors->current(), prefix + u"moveb"_s);
    QCOMPARE(distributors->chosen(), prefix + u"moveb"_s);
    QVERIFY(currentChanged.count() >= 1);

    QTRY_COMPARE(connector.state(), Connector::Registered);
    QTRY_COMPARE(calls(*first, u"Unregister"_s), QStringList{oldToken});
    const QStringList newTokens = calls(*second, u"Register"_s);
    QCOMPARE(newTokens.size(), 1);
    QVERIFY(newTokens.first() != oldToken);
    QVERIFY(connector.endpoint() != oldEndpoint);
    QCOMPARE(endpointChanged.count(), 2); // the old one gone, the new one
    QCOMPARE(endpointChanged.at(0).at(0).toString(), QString());
    QCOMPARE(endpointChanged.at(1).at(0).toString(), connector.endpoint());
    QCOMPARE(connector.contentEncryptionPublicKey(), publicKey);
    QCOMPARE(connector.contentEncryptionAuthSecret(), authSecret);

    // A message through the new distributor arrives, decrypted.
    const QByteArray plaintext = "through the new one";
    const uint call = second->message(Interface::Connector2, busName, newTokens.first(),
                                      MessageEncryption::encrypt(plaintext, publicKey, authSecret), u"n-1"_s);
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.first().first().toByteArray(), plaintext);
    QTRY_COMPARE(second->reply(call).call, call);
    // The old one is no longer believed: its call is refused, nothing arrives,
    // and a distributor still answering what it was sent is no cause to warn.
    QTest::failOnWarning(QRegularExpression(u"Refused a D-Bus call"_s));
    const uint refused = first->message(Interface::Connector2, busName, oldToken,
                                        MessageEncryption::encrypt("stale", publicKey, authSecret), u"o-1"_s);
    QTRY_COMPARE(first->reply(refused).call, refused);
    QCOMPARE(first->reply(refused).errorName, u"org.freedesktop.DBus.Error.AccessDenied"_s);
    QCOMPARE(received.count(), 1);
}

void tst_DBusChoice::selectRefuses()
{
    Distributors *distributors = Distributors::instance();
    QSignalSpy currentChanged(distributors, &Distributors::currentChanged);
    QVERIFY(currentChanged.isValid());
    QTest::ignoreMessage(QtWarningMsg, "Not selecting org.unifiedpush.Distributor.absent - it is no distributor on the bus");
    QVERIFY(!distributors->select(prefix + u"absent"_s));
    QCOMPARE(distributors->chosen(), QString());
    QCOMPARE(currentChanged.count(), 0);
}

// The choice is the application's, kept across its restarts: a new process
// registers with the chosen one, under the token it registered there with.
void tst_DBusChoice::savedChoiceAcrossRestart()
{
    auto a = startDistributor(u"restarta"_s);
    auto b = startDistributor(u"restartb"_s);
    QString token;
    {
        TestApplication app;
        QVERIFY(app.start(appArguments(u"restart"_s)));
        QVERIFY2(app.waitForLine(u"state Registered"_s), qPrintable(app.lines().join(u'\n')));
        QCOMPARE(calls(*a, u"Register"_s).size(), 1); // the first in sorted order
        app.send("select " + (prefix + u"restartb"_s).toUtf8());
        QVERIFY(app.waitForLine(u"selected true"_s));
        QTRY_COMPARE(calls(*b, u"Register"_s).size(), 1);
        token = calls(*b, u"Register"_s).first();
        QTRY_VERIFY(app.lines().count(u"state Registered"_s) == 2);
        app.stop();
    }
    TestApplication app;
    QVERIFY(app.start(appArguments(u"restart"_s)));
    QVERIFY2(app.waitForLine(u"state Registered"_s), qPrintable(app.lines().join(u'\n')));
    QTRY_VERIFY(app.lines().contains(u"current %1 chosen %1"_s.arg(prefix + u"restartb"_s)));
    QCOMPARE(calls(*b, u"Register"_s), (QStringList{token, token}));
    QCOMPARE(calls(*a, u"Register"_s).size(), 1);
    app.send("select ");
    QVERIFY(app.waitForLine(u"selected true"_s));
    app.stop();
}

// A desktop distributor may start after the application: the saved choice
// is waited for, never replaced by another that happens to be there.
void tst_DBusChoice::savedChoiceIsWaitedFor()
{
    auto a = startDistributor(u"waita"_s);
    auto b = startDistributor(u"waitb"_s);
    {
        TestApplication app;
        QVERIFY(app.start(appArguments(u"wait"_s)));
        QVERIFY2(app.waitForLine(u"state Registered"_s), qPrintable(app.lines().join(u'\n')));
        app.send("select " + (prefix + u"waitb"_s).toUtf8());
        QVERIFY(app.waitForLine(u"selected true"_s));
        QTRY_VERIFY(app.lines().count(u"state Registered"_s) == 2);
        app.stop();
    }
    b.reset();
    a->clearCalls();
    TestApplication app;
    QVERIFY(app.start(appArguments(u"wait"_s)));
    QVERIFY2(app.waitForLine(u"state NoDistributor"_s), qPrintable(app.lines().join(u'\n')));
    QTRY_VERIFY2(app.lines().contains(u"current  chosen %1"_s.arg(prefix + u"waitb"_s)), qPrintable(app.lines().join(u'\n')));
    b = startDistributor(u"waitb"_s);
    QVERIFY2(app.waitForLine(u"state Registered"_s), qPrintable(app.lines().join(u'\n')));
    QCOMPARE(calls(*b, u"Register"_s).size(), 1);
    QCOMPARE(calls(*a, u"Register"_s).size(), 0);
    app.send("select ");
    QVERIFY(app.waitForLine(u"selected true"_s));
    app.stop();
}

void tst_DBusChoice::registerBeforeAnyDistributor_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<bool>("stored");   // registered in an earlier run
    QTest::addColumn<bool>("chooses");  // the user chooses one, else one appears

    QTest::newRow("new registration, a distributor appears") << u"early"_s << false << false;
    QTest::newRow("stored registration, a distributor appears") << u"earlystored"_s << true << false;
    QTest::newRow("new registration, the user chooses one") << u"earlychosen"_s << false << true;
}

// An application started at login before its distributor, which asks for a
// registration at once (the test application does unless it is registered):
// it is registered once a distributor is there, under the stored token when
// it had one.
void tst_DBusChoice::registerBeforeAnyDistributor()
{
    QFETCH(QString, service);
    QFETCH(bool, stored);
    QFETCH(bool, chooses);
    const QString distributor = service + u"d"_s;

    QString storedToken;
    if (stored) {
        auto earlier = startDistributor(distributor);
        TestApplication app;
        QVERIFY(app.start(appArguments(service)));
        QVERIFY2(app.waitForLine(u"state Registered"_s), qPrintable(app.lines().join(u'\n')));
        storedToken = calls(*earlier, u"Register"_s).value(0);
        app.stop();
    }
    std::unique_ptr<TestDistributor> away;
    if (chooses) {
        // The user's choice is one that is not running, so none is used.
        away = startDistributor(service + u"away"_s);
        TestApplication app;
        QVERIFY(app.start({u"--bus-name"_s, appBusName, u"--service"_s, service + u"probe"_s}));
        app.send("select " + (prefix + service + u"away"_s).toUtf8());
        QVERIFY(app.waitForLine(u"selected true"_s));
        app.stop();
        away.reset();
    }
    QTRY_COMPARE(Distributors::instance()->available(), QStringList());

    TestApplication app;
    QVERIFY(app.start(appArguments(service)));
    QVERIFY2(app.waitForLine(u"state NoDistributor"_s), qPrintable(app.lines().join(u'\n')));
    auto later = startDistributor(distributor);
    if (chooses) {
        QTRY_COMPARE(Distributors::instance()->available(), QStringList{prefix + distributor});
        app.send("select " + (prefix + distributor).toUtf8());
        QVERIFY(app.waitForLine(u"selected true"_s));
    }
    QVERIFY2(app.waitForLine(u"state Registered"_s), qPrintable(app.lines().join(u'\n')));
    const QStringList registers = calls(*later, u"Register"_s);
    QCOMPARE(registers.size(), 1);
    if (stored)
        QCOMPARE(registers.first(), storedToken);
    QCOMPARE(app.linesStartingWith(u"warning"_s), QStringList{u" No UnifiedPush distributor found."_s});
    app.send("select ");
    QVERIFY(app.waitForLine(u"selected true"_s));
    app.stop();
}

void tst_DBusChoice::choiceAfterRefusal_data()
{
    QTest::addColumn<bool>("sameAgain");
    QTest::newRow("another chosen") << false;
    QTest::newRow("the same chosen again") << true;
}

// A distributor that refuses the registration (it wants a VAPID key the
// application lacks) leaves it in Error; the user's next choice registers
// there, the refusing one included once it takes the registration.
void tst_DBusChoice::choiceAfterRefusal()
{
    QFETCH(bool, sameAgain);
    // The last test's distributors are gone first: one of the same name
    // coming back would be sent what is out again.
    QTRY_COMPARE(Distributors::instance()->available(), QStringList());
    auto refusing = startDistributor(u"refusing"_s);
    auto working = startDistributor(u"working"_s);
    QVERIFY(refusing->setRegisterAnswer(TestDistributor::RegisterAnswer::Refuse, u"VAPID_REQUIRED"_s));
    Distributors *distributors = Distributors::instance();
    QTRY_COMPARE(distributors->available().size(), 2);
    QVERIFY(distributors->select(prefix + u"refusing"_s));

    Connector connector(sameAgain ? u"refusedagain"_s : u"refused"_s);
    connector.registerClient(u"chat"_s);
    QTRY_COMPARE(connector.state(), Connector::Error);
    QCOMPARE(connector.registrationFailureReason(), u"VAPID_REQUIRED"_s);
    const QString refusedToken = calls(*refusing, u"Register"_s).value(0);
    QVERIFY(!refusedToken.isEmpty());

    TestDistributor *next = working.get();
    if (sameAgain) {
        next = refusing.get();
        QVERIFY(refusing->setRegisterAnswer(TestDistributor::RegisterAnswer::Succeed,
                                            u"https://push.example.org/message/{token}"_s));
    }
    QVERIFY(distributors->select(next->busName()));
    QTRY_COMPARE(connector.state(), Connector::Registered);
    QVERIFY(connector.registrationFailureReason().isEmpty());
    QVERIFY(connector.endpoint().startsWith(u"https://push.example.org/message/"_s));
    if (sameAgain) {
        QCOMPARE(calls(*refusing, u"Register"_s), (QStringList{refusedToken, refusedToken}));
        QCOMPARE(calls(*working, u"Register"_s), QStringList());
    } else {
        const QStringList registers = calls(*working, u"Register"_s);
        QCOMPARE(registers.size(), 1);
        QVERIFY(registers.first() != refusedToken);
        QCOMPARE(calls(*refusing, u"Register"_s).size(), 1);
    }
    // The refused token held nothing to end.
    QCOMPARE(calls(*refusing, u"Unregister"_s), QStringList());
    QVERIFY(connector.endpoint().endsWith(calls(*next, u"Register"_s).last()));
}

void tst_DBusChoice::ignoredChoiceFiles_data()
{
    QTest::addColumn<QByteArray>("contents"); // null: a directory
    QTest::addColumn<bool>("foreign");        // owned by another user
    QTest::addColumn<QString>("why");

    const QByteArray valid = "[Distributor]\nSelected=org.unifiedpush.Distributor.fileb\n";
    QTest::newRow("damaged") << QByteArray("[Distributor\nSelected=\x01\xff") << false << u"it is damaged"_s;
    QTest::newRow("not a distributor's name")
        << QByteArray("[Distributor]\nSelected=org.example.fileb\n") << false << u"it is damaged"_s;
    QTest::newRow("a directory") << QByteArray() << false << u"it is not a regular file"_s;
    QTest::newRow("another user's") << valid << true << u"it is not the user's own"_s;
}

// Each is ignored with one warning, and the application chooses as if there
// were no choice: the first in sorted order.
void tst_DBusChoice::ignoredChoiceFiles()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, foreign);
    QFETCH(QString, why);
    if (foreign && ::geteuid() != 0)
        QSKIP("Making a file another user's needs root");

    auto a = startDistributor(u"filea"_s);
    auto b = startDistributor(u"fileb"_s);
    const QString path = choiceFilePath();
    QVERIFY(!path.isEmpty());
    const auto removeFile = qScopeGuard([&] {
        QFile::remove(path);
        QDir(path).removeRecursively();
    });
    if (contents.isNull()) {
        QVERIFY(QDir().mkpath(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();
        if (foreign)
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    }

    TestApplication app;
    QVERIFY(app.start(appArguments(u"files"_s)));
    QVERIFY2(app.waitForLine(u"state Registered"_s), qPrintable(app.lines().join(u'\n')));
    const QStringList warnings = app.linesStartingWith(u"warning Ignoring the distributor choice"_s);
    QCOMPARE(warnings, QStringList{u" in %1: %2"_s.arg(path, why)});
    QCOMPARE(calls(*a, u"Register"_s).size(), 1);
    QCOMPARE(calls(*b, u"Register"_s).size(), 0);
    app.stop();
}

// One that group or others may write is still the user's choice, but it is
// narrowed to the owner with one warning, as state files are.
void tst_DBusChoice::narrowsWideChoiceFile()
{
    auto a = startDistributor(u"widea"_s);
    auto b = startDistributor(u"wideb"_s);
    const QString path = choiceFilePath();
    QVERIFY(!path.isEmpty());
    const auto removeFile = qScopeGuard([&] { QFile::remove(path); });
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Distributor]\nSelected=org.unifiedpush.Distributor.wideb\n");
    file.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0666), 0);

    TestApplication app;
    QVERIFY(app.start(appArguments(u"wide"_s)));
    QVERIFY2(app.waitForLine(u"state Registered"_s), qPrintable(app.lines().join(u'\n')));
    QCOMPARE(app.linesStartingWith(u"warning The distributor choice"_s),
             QStringList{u" in %1 was open to group or others; it is owner-only now"_s.arg(path)});
    struct stat status;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
    QCOMPARE(status.st_mode & 07777, mode_t(0600));
    QCOMPARE(calls(*b, u"Register"_s).size(), 1);
    QCOMPARE(calls(*a, u"Register"_s).size(), 0);
    app.stop();
}

CORVANE_DBUS_TEST_MAIN(tst_DBusChoice)
#include "tst_dbuschoice.moc"
