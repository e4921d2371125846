// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include <Corvane/connector.h>

#include "commandsequences.h"
#include "distributorcontrol.h"
#include "javareceiver.h"
#include "javavm.h"
#include "jvmtestmain.h"
#include "nativethreads.h"

#include <QtCore/QDir>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMetaEnum>
#include <QtCore/QMetaProperty>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <atomic>
#include <memory>
#include <thread>
#include <tuple>

extern "C" jint JNI_OnLoad(JavaVM *vm, void *reserved);

using namespace Corvane;
using namespace Corvane::Testing;
using namespace Qt::StringLiterals;

namespace {

const QString distributorName = u"org.example.distributor"_s;
const QString service = u"tst"_s;

QString stateFile(const QString &serviceName = service)
{
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) + u"/corvane-"_s
        + serviceName;
}

// The Java calls made after construction, in a form a table can state.
QString callScript(const QList<QStringList> &calls)
{
    QList<ScriptedCall> scripted;
    for (const QStringList &call : calls) {
        const QString &member = call.value(0);
        if (member == u"register")
            scripted.append({member, call.value(1), call.value(3)});
        else if (member == u"unregister" || member == u"acknowledge")
            scripted.append({member, call.value(1), call.value(2)});
    }
    return Testing::callScript(scripted);
}

QList<QStringList> callsOf(const QString &member)
{
    QList<QStringList> result;
    for (const QStringList &call : DistributorControl::calls()) {
        if (call.value(0) == member)
            result << call;
    }
    return result;
}


QByteArray readStateFile()
{
    QFile file(stateFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool isUuidToken(const QString &token)
{
    static const QRegularExpression uuid(
        u"^\\{[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\}$"_s);
    return uuid.match(token).hasMatch();
}

void writeStoredState(const QString &token, const QString &endpoint, bool vapidRequired,
                      const QString &vapidKey)
{
    QSettings settings(stateFile(), QSettings::IniFormat);
    settings.beginGroup(u"Client"_s);
    settings.setValue(u"Token"_s, token);
    settings.setValue(u"Endpoint"_s, endpoint);
    settings.setValue(u"Description"_s, u"stored description"_s);
    settings.setValue(u"VapidRequired"_s, vapidRequired);
    settings.setValue(u"VapidPublicKey"_s, vapidKey);
}

const char *const noDistributorWarning = "No UnifiedPush distributor found.";
const char *const otherTokenWarning = "Got new endpoint for a different token??";
const char *const otherTokenUnregisteredWarning = "Got an unregistration for a different token??";

const QString otherDistributor = u"org.example.other"_s;

// The distributor the connector's last Java Distributor object was made for.
QString attachedName()
{
    QString name;
    for (const QStringList &call : DistributorControl::calls()) {
        if (call.value(0) == u"<init>")
            name = call.value(1);
    }
    return name;
}

// The steps of the command-sequence table (commandsequences.h), and what the
// Java side reports of the choice: Da a distributor where there was none,
// Do the other one chosen, Ds the one in use chosen again, D0 none left (the
// one in use uninstalled); Ls the link returned the one in use, Lf the link
// returned none.
void runSteps(Connector &connector, const QString &steps)
{
    QString current = attachedName();
    for (const QString &step : steps.split(u' ', Qt::SkipEmptyParts)) {
        if (step == u"R")
            connector.registerClient(QString());
        else if (step == u"U")
            connector.unregisterClient();
        else if (step == u"E")
            JavaReceiver::newEndpoint(DistributorControl::lastToken(), u"https://push.example/UP?t"_s);
        else if (step == u"F")
            JavaReceiver::registrationFailed(DistributorControl::lastToken(), u"refused"_s);
        else if (step == u"X")
            JavaReceiver::unregistered(DistributorControl::lastToken());
        else if (step == u"X0")
            JavaReceiver::unregistered(u""_s);
        else if (step == u"Xo") {
            QTest::ignoreMessage(QtWarningMsg, otherTokenUnregisteredWarning);
            JavaReceiver::unregistered(u"{another-token}"_s);
        }
        else if (step.startsWith(u'K'))
            connector.setVapidPublicKey(u"key"_s + step.mid(1));
        else if (step == u"Q1" || step == u"Q0")
            connector.setVapidPublicKeyRequired(step == u"Q1");
        else if (step == u"Da" || step == u"Do")
            DistributorControl::reportChoice(current = step == u"Da" ? distributorName : otherDistributor,
                                             u"selected"_s);
        else if (step == u"Ds")
            DistributorControl::reportChoice(current, u"selected"_s);
        else if (step == u"D0") {
            QTest::ignoreMessage(QtWarningMsg, noDistributorWarning);
            DistributorControl::reportChoice(current = QString(), u"missing"_s);
        }
        else if (step == u"Ls" || step == u"Lf")
            DistributorControl::reportChoice(current, step == u"Ls" ? u"linked"_s : u"link-failed"_s);
        else
            QFAIL(qPrintable(u"unknown step "_s + step));
    }
}

} // namespace

class tst_Connector : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void metaObject();
    void emptyServiceName();
    void noDistributor_data();
    void noDistributor();
    void attachFails();
    void registration();
    void commandSequences_data();
    void commandSequences();
    void queuedUntilDistributorAppears_data();
    void queuedUntilDistributorAppears();
    void choiceAfterFailure_data();
    void choiceAfterFailure();
    void newKeyWhileRestoredRegisterWaits();
    void restoredRegistrationStartsAtConstruction();
    void unregisteredCaseA();
    void unregisteredCaseB();
    void unregisteredCaseC();
    void twoConnectorsUnregister();
    void messageIdDeliveredOnce();
    void answerTimeouts_data();
    void answerTimeouts();
    void endpointStoredBeforeSignal();
    void sameServiceTwice();
    void descriptionCut_data();
    void descriptionCut();
    void fanOutOrderAndDestruction();
    void connectorsChangedDuringFanOut();
    void reentrantSlots();
    void failureDoesNotEndRegistrationStartedBySlot();
    void unregistrationDoesNotUndoRegistrationStartedBySlot();
    void connectorsComeAndGoWhileJavaThreadsFire();
    void javaExceptions_data();
    void javaExceptions();
    void secondOnLoad();
    void stringsCrossUnchanged();
    void nullAndEmptyArguments();
    void messages();
    void receivedMessageOwnsItsBytes();
    void nativesFromJavaThreads();
    void debugLines();
};

void tst_Connector::init()
{
    DistributorControl::reset();
    DistributorControl::setSelected(distributorName);
    QDir config(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation));
    config.removeRecursively();
    QTest::failOnWarning(QRegularExpression(u".*"_s));
}

void tst_Connector::cleanup()
{
    QLoggingCategory::setFilterRules(QString());
    CORVANE_VERIFY_NO_JNI_WARNINGS();
}

void tst_Connector::metaObject()
{
    Connector connector(service);
    const QMetaObject *meta = connector.metaObject();
    QCOMPARE(meta, &Connector::staticMetaObject);
    QCOMPARE(meta->className(), "Corvane::Connector");
    QCOMPARE(meta->superClass(), &QObject::staticMetaObject);
    QCOMPARE(meta->classInfoCount(), 0);
    QCOMPARE(meta->constructorCount(), 0);
    QVERIFY(connector.qt_metacast("Corvane::Connector"));
    QCOMPARE(connector.qt_metacast("Corvane::Other"), nullptr);

    struct Property { const char *name; const char *type; bool writable; bool isEnum; };
    const Property properties[] = {
        {"endpoint", "QString", false, false},
        {"state", "Corvane::Connector::State", false, true},
        {"vapidPublicKey", "QString", true, false},
        {"vapidPublicKeyRequired", "bool", true, false},
    };
    QCOMPARE(meta->propertyCount() - meta->propertyOffset(), int(std::size(properties)));
    for (int i = 0; i < int(std::size(properties)); ++i) {
        const QMetaProperty property = meta->property(meta->propertyOffset() + i);
        QCOMPARE(property.name(), properties[i].name);
        QCOMPARE(property.typeName(), properties[i].type);
        QVERIFY(property.isReadable());
        QCOMPARE(property.isWritable(), properties[i].writable);
        QCOMPARE(property.isEnumType(), properties[i].isEnum);
        QVERIFY(property.isDesignable() && property.isScriptable() && property.isStored());
        QVERIFY(!property.isConstant() && !property.isFinal() && !property.isRequired());
        QVERIFY(!property.isResettable() && !property.isBindable() && !property.isUser());
        QCOMPARE(property.revision(), 0);
        QVERIFY(property.hasNotifySignal());
        QCOMPARE(property.notifySignal().name(), QByteArray(properties[i].name) + "Changed");
    }

    const char *const signatures[] = {
        "messageReceived(QByteArray)", "endpointChanged(QString)",
        "stateChanged(Corvane::Connector::State)", "vapidPublicKeyChanged()",
        "vapidPublicKeyRequiredChanged()",
    };
    const QList<QByteArray> parameterNames[] = {{"msg"}, {"endpoint"}, {"state"}, {}, {}};
    QCOMPARE(meta->methodCount() - meta->methodOffset(), int(std::size(signatures)));
    for (int i = 0; i < int(std::size(signatures)); ++i) {
        const QMetaMethod method = meta->method(meta->methodOffset() + i);
        QCOMPARE(method.methodSignature(), QByteArray(signatures[i]));
        QCOMPARE(method.methodType(), QMetaMethod::Signal);
        QCOMPARE(method.access(), QMetaMethod::Public);
        QCOMPARE(method.parameterNames(), parameterNames[i]);
    }

    QCOMPARE(meta->enumeratorCount() - meta->enumeratorOffset(), 1);
    const QMetaEnum state = meta->enumerator(meta->enumeratorOffset());
    QCOMPARE(state.name(), "State");
    QVERIFY(!state.isFlag() && !state.isScoped());
    const char *const keys[] = {"Unregistered", "Registering", "Registered", "NoDistributor", "Error"};
    QCOMPARE(state.keyCount(), int(std::size(keys)));
    for (int i = 0; i < state.keyCount(); ++i) {
        QCOMPARE(state.key(i), keys[i]);
        QCOMPARE(state.value(i), i);
    }
    QCOMPARE(QMetaType::fromType<Connector::State>().name(), "Corvane::Connector::State");

    const QList<QObject *> children = connector.children();
    QCOMPARE(children.size(), 1);
    QCOMPARE(children.first()->metaObject()->className(), "Corvane::ConnectorPrivate");

    // Writing through the property system is a call of the setter.
    QSignalSpy keyChanged(&connector, &Connector::vapidPublicKeyChanged);
    QVERIFY(connector.setProperty("vapidPublicKey", u"key"_s));
    QCOMPARE(connector.vapidPublicKey(), u"key"_s);
    QCOMPARE(keyChanged.count(), 1);
    QCOMPARE(connector.property("state").value<Connector::State>(), connector.state());
}

void tst_Connector::emptyServiceName()
{
    QTest::ignoreMessage(QtWarningMsg, "empty D-Bus service name!");
    Connector connector(QString{});
    QCOMPARE(connector.state(), Connector::Unregistered);
    QVERIFY(connector.endpoint().isEmpty());

    QSignalSpy stateChanged(&connector, &Connector::stateChanged);
    connector.registerClient(u"description"_s);
    connector.unregisterClient();
    connector.registerClient(u"description"_s);
    QCOMPARE(connector.state(), Connector::Unregistered);
    QCOMPARE(stateChanged.count(), 0);
    // Neither a distributor query nor any other Java call.
    QCOMPARE(DistributorControl::calls(), QList<QStringList>());
}

void tst_Connector::noDistributor_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<bool>("queryThrows");

    QTest::newRow("null name") << QString() << false;
    QTest::newRow("empty name") << u""_s << false;
    QTest::newRow("selectDistributor throws") << distributorName << true;
}

void tst_Connector::noDistributor()
{
    QFETCH(QString, selected);
    QFETCH(bool, queryThrows);
    DistributorControl::setSelected(selected);
    DistributorControl::setThrowing(u"selectDistributor"_s, queryThrows);

    QTest::ignoreMessage(QtWarningMsg, noDistributorWarning);
    Connector connector(service);
    QCOMPARE(connector.state(), Connector::NoDistributor);

    connector.registerClient(u"d"_s);
    connector.unregisterClient();
    connector.registerClient(u"d"_s);
    QCOMPARE(connector.state(), Connector::NoDistributor);
    const QList<QStringList> calls = DistributorControl::calls();
    QCOMPARE(calls.size(), 1);
    // Outside Android the context is what the host set: none here.
    QCOMPARE(calls.first(), (QStringList{u"selectDistributor"_s, QString()}));
}

void tst_Connector::attachFails()
{
    DistributorControl::setThrowing(u"<init>"_s, true);
    Connector connector(service);
    QCOMPARE(connector.state(), Connector::Unregistered);
    connector.registerClient(u"d"_s);
    connector.setVapidPublicKeyRequired(true);
    connector.setVapidPublicKeyRequired(false);
    QCOMPARE(connector.state(), Connector::Unregistered);
    QCOMPARE(callScript(DistributorControl::calls()), QString());
    QCOMPARE(callsOf(u"<init>"_s).size(), 1);
}

void tst_Connector::registration()
{
    Connector connector(service);
    QCOMPARE(DistributorControl::calls(),
             (QList<QStringList>{{u"selectDistributor"_s, QString()},
                                 {u"<init>"_s, distributorName, QString()}}));
    QCOMPARE(connector.state(), Connector::Unregistered);

    QSignalSpy stateChanged(&connector, &Connector::stateChanged);
    QSignalSpy endpointChanged(&connector, &Connector::endpointChanged);
    QVERIFY(stateChanged.isValid() && endpointChanged.isValid());

    connector.registerClient(u"first"_s);
    QCOMPARE(connector.state(), Connector::Registering);
    QCOMPARE(stateChanged.count(), 1);
    const QList<QStringList> registers = callsOf(u"register"_s);
    QCOMPARE(registers.size(), 1);
    const QString token = registers.first().value(1);
    QVERIFY2(isUuidToken(token), qPrintable(token));
    // An unset VAPID key goes to Java as "", not as null.
    QCOMPARE(registers.first(), (QStringList{u"register"_s, token, u"first"_s, u""_s}));
    QVERIFY(!registers.first().value(3).isNull());
    // The new token reaches the file only with the endpoint.
    QVERIFY(!QFile::exists(stateFile()));

    // While the registration is out, a new description only replaces the old.
    connector.registerClient(u"second"_s);
    QCOMPARE(callsOf(u"register"_s).size(), 1);

    QTest::ignoreMessage(QtWarningMsg, otherTokenWarning);
    JavaReceiver::newEndpoint(u"{not-the-token}"_s, u"https://push.example/UP?x"_s);
    QCOMPARE(connector.state(), Connector::Registering);
    QCOMPARE(endpointChanged.count(), 0);

    JavaReceiver::newEndpoint(token, u"https://push.example/UP?a=1/UP?b/up?c"_s);
    QCOMPARE(connector.endpoint(), u"https://push.example/message?a=1/message?b/up?c"_s);
    QCOMPARE(endpointChanged.count(), 1);
    QCOMPARE(endpointChanged.first().first().toString(), connector.endpoint());
    QCOMPARE(connector.state(), Connector::Registered);
    QCOMPARE(stateChanged.count(), 2);
    QCOMPARE(stateChanged.last().first().value<Connector::State>(), Connector::Registered);

    QSettings stored(stateFile(), QSettings::IniFormat);
    QCOMPARE(stored.value(u"Client/Token"_s).toString(), token);
    QCOMPARE(stored.value(u"Client/Endpoint"_s).toString(), connector.endpoint());
    QCOMPARE(stored.value(u"Client/Description"_s).toString(), u"second"_s);

    // The same endpoint again: no signal, but the file is written again.
    QFile::remove(stateFile());
    JavaReceiver::newEndpoint(token, u"https://push.example/message?a=1/UP?b/up?c"_s);
    QCOMPARE(endpointChanged.count(), 1);
    QCOMPARE(stateChanged.count(), 2);
    QVERIFY(QFile::exists(stateFile()));

    // Registered and idle: registering again sends nothing.
    connector.registerClient(u"third"_s);
    QCOMPARE(callsOf(u"register"_s).size(), 1);
    QCOMPARE(connector.state(), Connector::Registered);
    QCOMPARE(stateChanged.count(), 2);
}

void tst_Connector::commandSequences_data()
{
    addCommandSequenceRows();
}

void tst_Connector::commandSequences()
{
    QFETCH(QString, steps);
    QFETCH(QString, expectedCalls);
    QFETCH(Connector::State, expectedState);

    Connector connector(service);
    runSteps(connector, steps);
    const QList<QStringList> calls = DistributorControl::calls();
    QCOMPARE(callScript(calls), expectedCalls);
    QCOMPARE(connector.state(), expectedState);
    for (const QStringList &call : calls) {
        if (call.value(0) == u"register")
            QVERIFY2(isUuidToken(call.value(1)), qPrintable(call.value(1)));
    }
}

void tst_Connector::queuedUntilDistributorAppears_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("steps"); // while there is no distributor
    QTest::addColumn<QString>("expectedCalls");
    QTest::addColumn<Connector::State>("expectedState");

    QTest::newRow("register") << false << u"R"_s << u"register T1 "_s << Connector::Registering;
    QTest::newRow("register, then unregister") << false << u"R U"_s << u""_s << Connector::Unregistered;
    QTest::newRow("unregister") << false << u"U"_s << u""_s << Connector::Unregistered;
    QTest::newRow("register held for a key, key set")
        << false << u"Q1 R K1"_s << u"register T1 key1"_s << Connector::Registering;
    QTest::newRow("stored, nothing asked") << true << u""_s << u"register T1 "_s << Connector::Registering;
    QTest::newRow("stored, register") << true << u"R"_s << u"register T1 "_s << Connector::Registering;
    QTest::newRow("stored, unregister") << true << u"U"_s << u"unregister T1"_s << Connector::Unregistered;
}

// An application started before its distributor: what it asked for in the
// meantime goes out once the Java side reports one.
void tst_Connector::queuedUntilDistributorAppears()
{
    QFETCH(bool, stored);
    QFETCH(QString, steps);
    QFETCH(QString, expectedCalls);
    QFETCH(Connector::State, expectedState);
    if (stored)
        writeStoredState(u"{stored-token}"_s, u"https://push.example/message?old"_s, false, QString());
    DistributorControl::setSelected(QString());

    QTest::ignoreMessage(QtWarningMsg, noDistributorWarning);
    Connector connector(service);
    QCOMPARE(connector.state(), Connector::NoDistributor);
    runSteps(connector, steps);
    QCOMPARE(connector.state(), Connector::NoDistributor);
    QCOMPARE(callScript(DistributorControl::calls()), QString());

    runSteps(connector, u"Da"_s);
    QCOMPARE(callScript(DistributorControl::calls()), expectedCalls);
    QCOMPARE(connector.state(), expectedState);
    if (stored && !expectedCalls.isEmpty())
        QCOMPARE(DistributorControl::lastToken(), u"{stored-token}"_s);
    if (expectedState == Connector::Registering) {
        runSteps(connector, u"E"_s);
        QCOMPARE(connector.state(), Connector::Registered);
    }
}

void tst_Connector::choiceAfterFailure_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("expectedCalls");
    QTest::addColumn<Connector::State>("expectedState");
    QTest::addColumn<QString>("expectedDistributor");

    const QString first = distributorName;
    const QString other = otherDistributor;
    // The refused token is no registration to end; the next one is new.
    QTest::newRow("refused, another chosen")
        << u"R F Do E"_s << u"register T1 ; register T2 "_s << Connector::Registered << other;
    QTest::newRow("refused, the same chosen again")
        << u"R F Ds E"_s << u"register T1 ; register T1 "_s << Connector::Registered << first;
    QTest::newRow("refused, the link returned the same")
        << u"R F Ls"_s << u"register T1 ; register T1 "_s << Connector::Registering << first;
    QTest::newRow("refused, the link returned none")
        << u"R F Lf"_s << u"register T1 "_s << Connector::Error << first;
    QTest::newRow("refused, then none, then one appears")
        << u"R F D0 Da E"_s << u"register T1 ; register T2 "_s << Connector::Registered << first;
    QTest::newRow("refused twice, then the first again")
        << u"R F Do F Da E"_s << u"register T1 ; register T2 ; register T3 "_s << Connector::Registered
        << first;
    QTest::newRow("registered, the same chosen again")
        << u"R E Ds"_s << u"register T1 "_s << Connector::Registered << first;
    QTest::newRow("registered, none, then one appears")
        << u"R E D0 Da"_s << u"register T1 ; unregister T1; register T2 "_s << Connector::Registering
        << first;
    QTest::newRow("registered, none, unregistered meanwhile")
        << u"R E D0 U Da"_s << u"register T1 ; unregister T1"_s << Connector::Unregistered << first;
    // The application's unregistration is its last word, wherever it is.
    QTest::newRow("unregistration out, another chosen")
        << u"R E U Do"_s << u"register T1 ; unregister T1"_s << Connector::Unregistered << other;
}

// After a refusal, the user's next choice registers there, the same
// distributor included; one token is out at a time.
void tst_Connector::choiceAfterFailure()
{
    QFETCH(QString, steps);
    QFETCH(QString, expectedCalls);
    QFETCH(Connector::State, expectedState);
    QFETCH(QString, expectedDistributor);

    Connector connector(service);
    runSteps(connector, steps);
    QCOMPARE(callScript(DistributorControl::calls()), expectedCalls);
    QCOMPARE(connector.state(), expectedState);
    QCOMPARE(attachedName(), expectedDistributor);
    if (expectedState == Connector::Registered)
        QVERIFY(connector.registrationFailureReason().isEmpty());
}

void tst_Connector::newKeyWhileRestoredRegisterWaits()
{
    const QString storedToken = u"{stored-token}"_s;
    writeStoredState(storedToken, u"https://push.example/message?old"_s, true, QString());

    Connector connector(service);
    QCOMPARE(connector.state(), Connector::Unregistered);
    QVERIFY(connector.vapidPublicKeyRequired());
    QCOMPARE(callScript(DistributorControl::calls()), QString());

    QSignalSpy keyChanged(&connector, &Connector::vapidPublicKeyChanged);
    QSignalSpy stateChanged(&connector, &Connector::stateChanged);
    connector.setVapidPublicKey(u"key1"_s);
    QCOMPARE(keyChanged.count(), 1);
    // The new unregister cancels the waiting register: no unregister goes out.
    QCOMPARE(callsOf(u"unregister"_s).size(), 0);
    QCOMPARE(callsOf(u"register"_s),
             (QList<QStringList>{{u"register"_s, storedToken, u"stored description"_s, u"key1"_s}}));
    QCOMPARE(connector.state(), Connector::Registering);
    QCOMPARE(stateChanged.count(), 1);
}

void tst_Connector::restoredRegistrationStartsAtConstruction()
{
    const QString storedToken = u"{stored-token}"_s;
    const QString storedEndpoint = u"https://push.example/message?old"_s;
    writeStoredState(storedToken, storedEndpoint, false, QString());

    Connector connector(service);
    QCOMPARE(connector.state(), Connector::Registering);
    QCOMPARE(connector.endpoint(), storedEndpoint);
    QCOMPARE(callsOf(u"register"_s),
             (QList<QStringList>{{u"register"_s, storedToken, u"stored description"_s, u""_s}}));

    // A new key on the restored registration re-registers under a new token.
    QSignalSpy endpointChanged(&connector, &Connector::endpointChanged);
    JavaReceiver::newEndpoint(storedToken, storedEndpoint);
    QCOMPARE(endpointChanged.count(), 0);
    connector.setVapidPublicKey(u"key1"_s);
    QCOMPARE(callsOf(u"unregister"_s), (QList<QStringList>{{u"unregister"_s, storedToken}}));
    JavaReceiver::unregistered(storedToken);
    const QList<QStringList> registers = callsOf(u"register"_s);
    QCOMPARE(registers.size(), 2);
    QVERIFY(registers.last().value(1) != storedToken);
    QCOMPARE(registers.last().value(3), u"key1"_s);
}

void tst_Connector::unregisteredCaseA()
{
    // An unregistration without a token ends every connector's registration.
    Connector first(service);
    Connector second(u"other"_s);
    // Each answer goes to the connector whose token it carries, and to no other.
    first.registerClient(u"a"_s);
    const QString firstToken = DistributorControl::lastToken();
    JavaReceiver::newEndpoint(firstToken, u"https://push.example/UP?1"_s);
    second.registerClient(u"b"_s);
    const QString secondToken = DistributorControl::lastToken();
    JavaReceiver::newEndpoint(secondToken, u"https://push.example/UP?2"_s);
    QVERIFY(QFile::exists(stateFile()) && QFile::exists(stateFile(u"other"_s)));

    QSignalSpy firstEndpoint(&first, &Connector::endpointChanged);
    QSignalSpy secondEndpoint(&second, &Connector::endpointChanged);
    JavaReceiver::unregistered(QString());
    for (auto [connector, spy, name] : {std::tuple{&first, &firstEndpoint, service},
                                        std::tuple{&second, &secondEndpoint, u"other"_s}}) {
        QCOMPARE(connector->state(), Connector::Unregistered);
        QVERIFY(connector->endpoint().isEmpty());
        QCOMPARE(spy->count(), 1);
        QCOMPARE(spy->first().first().toString(), QString());
        QVERIFY(!QFile::exists(stateFile(name)));
    }

    // The token went with it: registering again makes a new one. An endpoint
    // that was empty already is not signalled again.
    first.registerClient(u"a"_s);
    QVERIFY(DistributorControl::lastToken() != firstToken);
    JavaReceiver::unregistered(u""_s);
    QCOMPARE(secondEndpoint.count(), 1);
    QCOMPARE(first.state(), Connector::Unregistered);

    // The confirmed unregistration of the own token is case A as well.
    first.registerClient(u"a"_s);
    JavaReceiver::newEndpoint(DistributorControl::lastToken(), u"https://push.example/UP?3"_s);
    QVERIFY(QFile::exists(stateFile()));
    first.unregisterClient();
    JavaReceiver::unregistered(DistributorControl::lastToken());
    QCOMPARE(first.state(), Connector::Unregistered);
    QVERIFY(!QFile::exists(stateFile()));
}

void tst_Connector::unregisteredCaseB()
{
    Connector connector(service);
    const QString token = registerAndAnswer(connector, u"https://push.example/UP?1"_s);

    QSignalSpy endpointChanged(&connector, &Connector::endpointChanged);
    JavaReceiver::unregistered(token);
    QCOMPARE(connector.state(), Connector::Unregistered);
    QVERIFY(connector.endpoint().isEmpty());
    QCOMPARE(endpointChanged.count(), 1);
    QSettings stored(stateFile(), QSettings::IniFormat);
    QCOMPARE(stored.value(u"Client/Token"_s).toString(), token);
    QCOMPARE(stored.value(u"Client/Endpoint"_s).toString(), QString());

    // Registering again keeps the token.
    connector.registerClient(u"a"_s);
    QCOMPARE(callsOf(u"register"_s).size(), 2);
    QCOMPARE(DistributorControl::lastToken(), token);
}

void tst_Connector::unregisteredCaseC()
{
    Connector connector(service);
    const QString token = registerAndAnswer(connector, u"https://push.example/UP?1"_s);
    connector.unregisterClient();

    // An answer for a token no connector holds leaves the unregistration out.
    QSignalSpy endpointChanged(&connector, &Connector::endpointChanged);
    QVERIFY(endpointChanged.isValid());
    QTest::ignoreMessage(QtWarningMsg, otherTokenUnregisteredWarning);
    JavaReceiver::unregistered(u"{another-token}"_s);
    QCOMPARE(connector.state(), Connector::Registered);
    QCOMPARE(connector.endpoint(), u"https://push.example/message?1"_s);
    QCOMPARE(endpointChanged.count(), 0);
    QCOMPARE(callScript(DistributorControl::calls()), u"register T1 ; unregister T1"_s);

    // Its own answer then ends it for good: token, endpoint and file go.
    JavaReceiver::unregistered(token);
    QCOMPARE(connector.state(), Connector::Unregistered);
    QVERIFY(connector.endpoint().isEmpty());
    QCOMPARE(endpointChanged.count(), 1);
    QVERIFY(!QFile::exists(stateFile()));
}

void tst_Connector::twoConnectorsUnregister()
{
    // Both unregister; each answer ends only its own connector's request,
    // so neither file stays to register again by itself at the next start.
    {
        Connector one(u"one"_s);
        Connector two(u"two"_s);
        const QString oneToken = registerAndAnswer(one, u"https://push.example/UP?1"_s);
        const QString twoToken = registerAndAnswer(two, u"https://push.example/UP?2"_s);
        QVERIFY(QFile::exists(stateFile(u"one"_s)) && QFile::exists(stateFile(u"two"_s)));

        one.unregisterClient();
        two.unregisterClient();
        JavaReceiver::unregistered(oneToken);
        JavaReceiver::unregistered(twoToken);
        QCOMPARE(one.state(), Connector::Unregistered);
        QCOMPARE(two.state(), Connector::Unregistered);
        QVERIFY(!QFile::exists(stateFile(u"one"_s)));
        QVERIFY(!QFile::exists(stateFile(u"two"_s)));
    }

    DistributorControl::reset();
    DistributorControl::setSelected(distributorName);
    Connector one(u"one"_s);
    Connector two(u"two"_s);
    QCOMPARE(one.state(), Connector::Unregistered);
    QCOMPARE(two.state(), Connector::Unregistered);
    QCOMPARE(callsOf(u"register"_s).size(), 0);
}

void tst_Connector::messageIdDeliveredOnce()
{
    Connector connector(service);
    const QString token = registerAndAnswer(connector, u"https://push.example/UP?1"_s);
    QSignalSpy received(&connector, &Connector::messageReceived);
    QVERIFY(received.isValid());

    // Sent again, as a distributor does that missed the acknowledgement:
    // delivered once, acknowledged each time.
    JavaReceiver::message(token, QByteArray("first"), u"id-1"_s);
    JavaReceiver::message(token, QByteArray("first"), u"id-1"_s);
    QCOMPARE(received.count(), 1);
    QCOMPARE(callScript(callsOf(u"acknowledge"_s)), u"acknowledge T1 id-1; acknowledge T1 id-1"_s);

    // Messages without an id cannot be told apart, so each is delivered.
    JavaReceiver::message(token, QByteArray("plain"), QString());
    JavaReceiver::message(token, QByteArray("plain"), QString());
    QCOMPARE(received.count(), 3);

    // The memory is bounded: after enough other ids the first is new again.
    for (int i = 0; i < 300; ++i)
        JavaReceiver::message(token, QByteArray("other"), u"other-%1"_s.arg(i));
    received.clear();
    JavaReceiver::message(token, QByteArray("first"), u"id-1"_s);
    QCOMPARE(received.count(), 1);

    // It belongs to the connector: another one takes the same id.
    Connector second(u"second"_s);
    const QString secondToken = registerAndAnswer(second, u"https://push.example/UP?2"_s);
    QSignalSpy secondReceived(&second, &Connector::messageReceived);
    JavaReceiver::message(secondToken, QByteArray("first"), u"id-1"_s);
    QCOMPARE(secondReceived.count(), 1);
}

void tst_Connector::answerTimeouts_data()
{
    QTest::addColumn<QString>("request");
    QTest::newRow("registration") << u"register"_s;
    QTest::newRow("unregistration") << u"unregister"_s;
}

void tst_Connector::answerTimeouts()
{
    // A distributor that never answers holds nothing for good: the request
    // ends, and the one queued behind it goes out.
    QFETCH(QString, request);
    Connector::setDistributorTimeout(50);
    const auto restoreTimeout = qScopeGuard([] { Connector::setDistributorTimeout(25000); });
    Connector connector(service);
    if (request == u"unregister")
        registerAndAnswer(connector, u"https://push.example/UP?1"_s);
    else
        connector.registerClient(u"a"_s);
    const QString token = DistributorControl::lastToken();
    if (request == u"unregister")
        connector.unregisterClient();
    connector.registerClient(u"queued"_s);
    QCOMPARE(callsOf(request).size(), 1);

    QSignalSpy stateChanged(&connector, &Connector::stateChanged);
    QVERIFY(stateChanged.isValid());
    if (request == u"register") {
        QTest::ignoreMessage(QtWarningMsg,
                             "The distributor did not answer the registration of tst in time");
        QTRY_COMPARE(connector.state(), Connector::Error);
        QCOMPARE(connector.registrationFailureReason(), u"INTERNAL_ERROR"_s);
        // The token it never confirmed is not kept for the next registration's
        // answer to be mistaken for: a new registration is sent with it as
        // before, and an answer still ends it.
        connector.registerClient(u"again"_s);
        QCOMPARE(callsOf(u"register"_s).size(), 2);
        JavaReceiver::newEndpoint(token, u"https://push.example/UP?2"_s);
        QCOMPARE(connector.state(), Connector::Registered);
        QVERIFY(connector.registrationFailureReason().isEmpty());
    } else {
        QTest::ignoreMessage(QtWarningMsg, "The distributor did not confirm the unregistration "
                                           "of tst in time; it ends here");
        // The queued registration starts once the unregistration ended here,
        // under a new token.
        QTRY_COMPARE(callsOf(u"register"_s).size(), 2);
        QVERIFY(!QFile::exists(stateFile()));
        QVERIFY(callsOf(u"register"_s).last().value(1) != token);
        QCOMPARE(connector.state(), Connector::Registering);
        QCOMPARE(stateChanged.first().first().value<Connector::State>(), Connector::Unregistered);
    }
}

void tst_Connector::endpointStoredBeforeSignal()
{
    // A slot that hands the endpoint to the application server finds it
    // stored already, so a crash right after cannot lose it.
    Connector connector(service);
    QString storedInSlot;
    connect(&connector, &Connector::endpointChanged, this, [&] {
        storedInSlot = QSettings(stateFile(), QSettings::IniFormat).value(u"Client/Endpoint"_s).toString();
    });
    registerAndAnswer(connector, u"https://push.example/UP?1"_s);
    QCOMPARE(storedInSlot, u"https://push.example/message?1"_s);
}

void tst_Connector::sameServiceTwice()
{
    auto first = std::make_unique<Connector>(service);
    const QString token = registerAndAnswer(*first, u"https://push.example/UP?1"_s);
    const QByteArray key = first->contentEncryptionPublicKey();
    const QByteArray stored = readStateFile();
    DistributorControl::reset();
    DistributorControl::setSelected(distributorName);

    // The second does nothing: no distributor, no keys, no file of its own.
    QTest::ignoreMessage(QtWarningMsg, "A connector for the service tst is live already in this "
                                       "process; this one does nothing");
    {
        Connector second(service);
        QCOMPARE(second.state(), Connector::Error);
        second.registerClient(u"b"_s);
        second.unregisterClient();
        QVERIFY(second.contentEncryptionPublicKey().isEmpty());
        QVERIFY(second.contentEncryptionAuthSecret().isEmpty());
        second.removeState();
        QCOMPARE(DistributorControl::calls(), QList<QStringList>());
    }
    QCOMPARE(readStateFile(), stored);
    QCOMPARE(first->contentEncryptionPublicKey(), key);
    QSignalSpy received(first.get(), &Connector::messageReceived);
    QVERIFY(received.isValid());
    JavaReceiver::message(token, QByteArray("still the first's"), u"m"_s);
    QCOMPARE(received.count(), 1);

    // Once the first is gone, a new one of that service works as usual and
    // takes up its registration.
    first.reset();
    DistributorControl::reset();
    DistributorControl::setSelected(distributorName);
    Connector third(service);
    QCOMPARE(third.state(), Connector::Registering);
    QCOMPARE(third.contentEncryptionPublicKey(), key);
}

void tst_Connector::descriptionCut_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("sent");

    const QString ascii100(100, u'a');
    QTest::newRow("100 bytes") << ascii100 << ascii100;
    QTest::newRow("101 bytes") << ascii100 + u"b"_s << ascii100;
    // é takes two bytes, € three and U+1F600 four (a surrogate pair in UTF-16).
    QTest::newRow("two-byte character across the end")
        << QString(99, u'a') + u"\u00e9"_s << QString(99, u'a');
    QTest::newRow("three-byte character to the end")
        << QString(97, u'a') + u"\u20ac"_s << QString(97, u'a') + u"\u20ac"_s;
    QTest::newRow("surrogate pair across the end")
        << QString(98, u'a') + u"\U0001F600"_s << QString(98, u'a');
    QTest::newRow("long text") << QString(300, u'\u00e9') << QString(50, u'\u00e9');
}

void tst_Connector::descriptionCut()
{
    // The protocols allow 100 bytes: a longer description is sent cut at a
    // character boundary, and kept whole for the application and the file.
    QFETCH(QString, description);
    QFETCH(QString, sent);
    Connector connector(service);
    registerAndAnswer(connector, u"https://push.example/UP?1"_s, description);
    QCOMPARE(callsOf(u"register"_s).value(0).value(2), sent);
    QCOMPARE(QSettings(stateFile(), QSettings::IniFormat).value(u"Client/Description"_s).toString(),
             description);
}

void tst_Connector::fanOutOrderAndDestruction()
{
    // An answer for every registration reaches them in construction order.
    auto first = std::make_unique<Connector>(service);
    Connector second(u"other"_s);
    QStringList order;
    connect(first.get(), &Connector::stateChanged, this, [&] { order << u"first"_s; });
    connect(&second, &Connector::stateChanged, this, [&] { order << u"second"_s; });
    registerAndAnswer(*first, u"https://push.example/UP?1"_s);
    registerAndAnswer(second, u"https://push.example/UP?2"_s);
    order.clear();
    JavaReceiver::unregistered(QString());
    QCOMPARE(order, (QStringList{u"first"_s, u"second"_s}));

    first->registerClient(u"a"_s);
    registerAndAnswer(second, u"https://push.example/UP?2"_s);
    const QString newFirstToken = callsOf(u"register"_s).at(2).value(1);
    first.reset();
    DistributorControl::reset();
    order.clear();
    // A destroyed connector gets no event and makes no Java call; its token
    // is nobody's now.
    QTest::ignoreMessage(QtWarningMsg, "Got a message for a different token??");
    JavaReceiver::message(newFirstToken, QByteArray("payload"), u"id"_s);
    JavaReceiver::unregistered(QString());
    QCOMPARE(order, QStringList{u"second"_s});
    QCOMPARE(DistributorControl::calls(), QList<QStringList>());
}

void tst_Connector::connectorsChangedDuringFanOut()
{
    // A slot destroys a connector later in the list and creates a new one:
    // the destroyed one is skipped, the new one does not get this event.
    auto first = std::make_unique<Connector>(service);
    auto second = std::make_unique<Connector>(u"second"_s);
    registerAndAnswer(*first, u"https://push.example/UP?1"_s);
    registerAndAnswer(*second, u"https://push.example/UP?2"_s);
    std::unique_ptr<Connector> created;
    QStringList seen;
    connect(first.get(), &Connector::endpointChanged, this, [&] {
        seen << u"first"_s;
        if (created)
            return;
        second.reset();
        created = std::make_unique<Connector>(u"created"_s);
        connect(created.get(), &Connector::endpointChanged, this, [&] { seen << u"created"_s; });
    });
    JavaReceiver::unregistered(QString());
    QCOMPARE(seen, QStringList{u"first"_s});
    QVERIFY(created);

    // deleteLater from a slot is safe, and the next event reaches the new one.
    registerAndAnswer(*first, u"https://push.example/UP?3"_s);
    registerAndAnswer(*created, u"https://push.example/UP?4"_s);
    seen.clear();
    connect(first.get(), &Connector::endpointChanged, first.get(), &QObject::deleteLater);
    QPointer<Connector> watched = first.release();
    JavaReceiver::unregistered(QString());
    QCOMPARE(seen, (QStringList{u"first"_s, u"created"_s}));
    QTRY_VERIFY(watched.isNull());
}

void tst_Connector::reentrantSlots()
{
    Connector connector(service);
    int nestedCalls = 0;
    // A registration started from a Registering slot is the one that is out.
    connect(&connector, &Connector::stateChanged, this, [&](Connector::State state) {
        if (state == Connector::Registering && nestedCalls++ == 0)
            connector.registerClient(u"nested"_s);
    });
    connector.registerClient(u"outer"_s);
    QCOMPARE(callScript(DistributorControl::calls()), u"register T1 "_s);
    JavaReceiver::newEndpoint(DistributorControl::lastToken(), u"https://push.example/UP?1"_s);

    // Registering again from the slot of a confirmed unregistration starts once
    // the unregistration has ended, with a new token.
    connect(&connector, &Connector::stateChanged, this, [&](Connector::State state) {
        if (state == Connector::Unregistered)
            connector.registerClient(u"again"_s);
    });
    connector.unregisterClient();
    JavaReceiver::unregistered(DistributorControl::lastToken());
    QCOMPARE(callScript(DistributorControl::calls()),
             u"register T1 ; unregister T1; register T2 "_s);
    QCOMPARE(connector.state(), Connector::Registering);
    QCOMPARE(callsOf(u"register"_s).last().value(2), u"again"_s);
}

void tst_Connector::failureDoesNotEndRegistrationStartedBySlot()
{
    // A failure for the own token while nothing is out: a slot registers
    // again from stateChanged(Error). That registration is out, and a second
    // registerClient must not send another.
    Connector connector(service);
    registerAndAnswer(connector, u"https://push.example/UP?1"_s);
    connect(&connector, &Connector::stateChanged, this, [&](Connector::State state) {
        if (state == Connector::Error)
            connector.registerClient(u"again"_s);
    });
    JavaReceiver::registrationFailed(DistributorControl::lastToken(), u"revoked"_s);
    QCOMPARE(connector.state(), Connector::Registering);
    connector.registerClient(u"once more"_s);
    QCOMPARE(callScript(DistributorControl::calls()), u"register T1 ; register T1 "_s);
}

void tst_Connector::unregistrationDoesNotUndoRegistrationStartedBySlot()
{
    // An unregistration for everyone reaches a registered connector; a slot
    // on the cleared endpoint registers again, with a new token. That
    // registration stays out, and the state stays Registering.
    Connector connector(service);
    registerAndAnswer(connector, u"https://push.example/UP?1"_s);
    connect(&connector, &Connector::endpointChanged, this, [&](const QString &endpoint) {
        if (endpoint.isEmpty())
            connector.registerClient(u"again"_s);
    });
    JavaReceiver::unregistered(QString());
    QCOMPARE(connector.state(), Connector::Registering);
    connector.registerClient(u"once more"_s);
    QCOMPARE(callScript(DistributorControl::calls()), u"register T1 ; register T2 "_s);
    JavaReceiver::newEndpoint(DistributorControl::lastToken(), u"https://push.example/UP?2"_s);
    QCOMPARE(connector.state(), Connector::Registered);
}

void tst_Connector::connectorsComeAndGoWhileJavaThreadsFire()
{
    // Java threads send messages to one connector while the application
    // thread creates and destroys others and runs register and unregister
    // cycles on another: every message arrives once, and nothing touches the
    // list of live connectors from a Java thread (the ThreadSanitizer run
    // checks that).
    Connector target(service);
    const QString token = registerAndAnswer(target, u"https://push.example/UP?1"_s);
    QStringList received;
    connect(&target, &Connector::messageReceived, this,
            [&](const QByteArray &msg) { received << QString::fromUtf8(msg); });
    Connector busy(u"busy"_s);

    std::atomic<bool> fired{false};
    QString error;
    bool ok = false;
    std::thread java([&] {
        ok = NativeThreads::fireMessages(4, 200, token, &error);
        fired = true;
    });
    int cycles = 0;
    while (!fired || cycles < 50) {
        { Connector transient(u"transient"_s); }
        busy.registerClient(u"b"_s);
        const QString busyToken = DistributorControl::lastToken();
        JavaReceiver::registrationFailed(busyToken, u"refused"_s);
        busy.unregisterClient(); // ends here: the token never got an endpoint
        ++cycles;
        QCoreApplication::processEvents();
    }
    java.join();
    QVERIFY2(ok, qPrintable(error));
    QTRY_COMPARE(received.size(), 4 * 200);
    received.removeDuplicates();
    QCOMPARE(received.size(), 4 * 200);
    QCOMPARE(busy.state(), Connector::Unregistered);
}

void tst_Connector::javaExceptions_data()
{
    QTest::addColumn<QString>("member");
    QTest::newRow("register") << u"register"_s;
    QTest::newRow("unregister") << u"unregister"_s;
    QTest::newRow("acknowledge") << u"acknowledge"_s;
}

void tst_Connector::javaExceptions()
{
    // The call is made, its exception reported and cleared; the connector
    // goes on as if the distributor had not answered yet.
    QFETCH(QString, member);
    Connector connector(service);
    DistributorControl::setThrowing(member, true);
    QSignalSpy received(&connector, &Connector::messageReceived);

    connector.registerClient(u"a"_s);
    QCOMPARE(connector.state(), Connector::Registering);
    const QString token = DistributorControl::lastToken();
    JavaReceiver::newEndpoint(token, u"https://push.example/UP?1"_s);
    JavaReceiver::message(token, QByteArray("m"), u"id"_s);
    QCOMPARE(received.count(), 1);
    connector.unregisterClient();
    QCOMPARE(connector.state(), Connector::Registered);
    JavaReceiver::unregistered(token);
    QCOMPARE(connector.state(), Connector::Unregistered);
    QCOMPARE(callScript(DistributorControl::calls()),
             u"register T1 ; acknowledge T1 id; unregister T1"_s);

    // The VM is still usable: the next calls go through.
    DistributorControl::setThrowing(member, false);
    connector.registerClient(u"b"_s);
    QCOMPARE(callsOf(u"register"_s).size(), 2);
}

void tst_Connector::secondOnLoad()
{
    // The VM ran JNI_OnLoad when the library was loaded; another call answers
    // the version without registering again, and the natives keep working.
    QCOMPARE(JNI_OnLoad(JavaVirtualMachine::vm(), nullptr), jint(0x10004));
    Connector connector(service);
    registerAndAnswer(connector, u"https://push.example/UP?1"_s);
    QCOMPARE(connector.state(), Connector::Registered);
}

void tst_Connector::stringsCrossUnchanged()
{
    // U+1F600 lies outside the Basic Multilingual Plane; U+0000 and U+FFFF do not
    // survive modified UTF-8 as UTF-8.
    const QString unusual = u"d\U0001F600\u00e9"_s + QChar(u'\0') + u"\uffff"_s;
    Connector connector(service);
    connector.setVapidPublicKey(unusual + u"key"_s);
    connector.registerClient(unusual);
    const QStringList call = callsOf(u"register"_s).value(0);
    QCOMPARE(call.value(2), unusual);
    QCOMPARE(call.value(3), unusual + u"key"_s);

    JavaReceiver::newEndpoint(DistributorControl::lastToken(), u"https://push.example/UP?"_s + unusual);
    QCOMPARE(connector.endpoint(), u"https://push.example/message?"_s + unusual);

    JavaReceiver::message(DistributorControl::lastToken(), QByteArray("m"), unusual);
    QCOMPARE(callsOf(u"acknowledge"_s).value(0).value(2), unusual);
}

void tst_Connector::nullAndEmptyArguments()
{
    Connector connector(service);
    QSignalSpy received(&connector, &Connector::messageReceived);
    QSignalSpy stateChanged(&connector, &Connector::stateChanged);

    // Before any registration the connector has no token, and a null token
    // from Java, which arrives as an empty one, matches nothing.
    QTest::ignoreMessage(QtWarningMsg, otherTokenWarning);
    JavaReceiver::newEndpoint(QString(), QString());
    QTest::ignoreMessage(QtWarningMsg, "Got a registration failure for a different token??");
    JavaReceiver::registrationFailed(QString(), QString());
    QTest::ignoreMessage(QtWarningMsg, "Got a message for a different token??");
    JavaReceiver::message(QString(), QByteArray("m"), QString());
    QCOMPARE(received.count(), 0);
    QCOMPARE(stateChanged.count(), 0);

    connector.registerClient(QString());
    QCOMPARE(callsOf(u"register"_s).value(0).value(2), u""_s);
    QVERIFY(!callsOf(u"register"_s).value(0).value(2).isNull()); // empty, not null
    const QString token = DistributorControl::lastToken();

    // A null endpoint is an empty one.
    JavaReceiver::newEndpoint(token, QString());
    QCOMPARE(connector.state(), Connector::Registered);
    QVERIFY(connector.endpoint().isEmpty());

    // A null array is an empty message, and so is an empty array; a null id
    // is not acknowledged.
    JavaReceiver::message(token, std::nullopt, QString());
    JavaReceiver::message(token, QByteArray(), u""_s);
    QCOMPARE(received.count(), 2);
    QCOMPARE(received.at(0).first().toByteArray(), QByteArray());
    QCOMPARE(received.at(1).first().toByteArray(), QByteArray());
    QCOMPARE(callsOf(u"acknowledge"_s).size(), 0);
}

void tst_Connector::messages()
{
    Connector connector(service);
    Connector other(u"other"_s);
    connector.registerClient(u"a"_s);
    const QString token = DistributorControl::lastToken();
    JavaReceiver::newEndpoint(token, u"https://push.example/UP?1"_s);

    QSignalSpy received(&connector, &Connector::messageReceived);
    QSignalSpy otherReceived(&other, &Connector::messageReceived);
    // The acknowledgement follows the signal, so a direct slot has run by then.
    int acknowledgementsSeenBySlot = -1;
    connect(&connector, &Connector::messageReceived, this,
            [&] { acknowledgementsSeenBySlot = int(callsOf(u"acknowledge"_s).size()); });

    // Without key material the message is delivered as received.
    const QByteArray body("\x00\x01 not encrypted \xff", 18);
    JavaReceiver::message(token, body, u"msg-1"_s);
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.first().first().toByteArray(), body);
    QCOMPARE(acknowledgementsSeenBySlot, 0);
    QCOMPARE(callsOf(u"acknowledge"_s), (QList<QStringList>{{u"acknowledge"_s, token, u"msg-1"_s}}));
    QCOMPARE(otherReceived.count(), 0);

    // Another token: one warning, no signal, no acknowledgement.
    QTest::ignoreMessage(QtWarningMsg, "Got a message for a different token??");
    JavaReceiver::message(u"{another-token}"_s, body, u"msg-2"_s);
    QCOMPARE(received.count(), 1);
    QCOMPARE(callsOf(u"acknowledge"_s).size(), 1);
}

void tst_Connector::receivedMessageOwnsItsBytes()
{
    // The Java array's elements are given back when the native returns; a
    // receiver through a queued connection, or one that keeps the message,
    // must still see the bytes.
    Connector connector(service);
    const QString token = registerAndAnswer(connector, u"https://push.example/UP?1"_s);

    QByteArray kept;
    QList<QByteArray> queued;
    connect(&connector, &Connector::messageReceived, this, [&](const QByteArray &msg) { kept = msg; });
    connect(&connector, &Connector::messageReceived, this,
            [&](const QByteArray &msg) { queued << msg; }, Qt::QueuedConnection);
    const QByteArray body(300, 'x');
    JavaReceiver::message(token, body, QString());
    JavaReceiver::message(token, QByteArray(300, 'y'), QString());
    QTRY_COMPARE(queued.size(), 2);
    QCOMPARE(queued.first(), body);
    QCOMPARE(kept, QByteArray(300, 'y'));
}

void tst_Connector::nativesFromJavaThreads()
{
    Connector connector(service);
    const QString token = registerAndAnswer(connector, u"https://push.example/UP?1"_s);

    QStringList received;
    bool allOnApplicationThread = true;
    connect(&connector, &Connector::messageReceived, this, [&](const QByteArray &msg) {
        allOnApplicationThread &= QThread::currentThread() == qApp->thread();
        received << QString::fromUtf8(msg);
    });
    constexpr int threads = 8;
    constexpr int perThread = 50;
    QString error;
    QVERIFY2(NativeThreads::fireMessages(threads, perThread, token, &error), qPrintable(error));
    QTRY_COMPARE(received.size(), threads * perThread);
    QVERIFY(allOnApplicationThread);
    received.removeDuplicates();
    QCOMPARE(received.size(), threads * perThread);
    for (int thread = 0; thread < threads; ++thread) {
        for (int n = 0; n < perThread; ++n)
            QVERIFY(received.contains(u"t%1-%2"_s.arg(thread).arg(n)));
    }
    // Each was acknowledged once, on the application's thread as well.
    QTRY_COMPARE(callsOf(u"acknowledge"_s).size(), threads * perThread);
}

void tst_Connector::debugLines()
{
    QLoggingCategory::setFilterRules(u"org.quarn.corvane.client.debug=true"_s);
    const QString path = stateFile();
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^Selected distributor \"org\\.example\\.distributor\"$"_s));
    QTest::ignoreMessage(QtDebugMsg, "Unregistered");
    Connector connector(service);

    QTest::ignoreMessage(QtDebugMsg, "Unregistered");
    QTest::ignoreMessage(QtDebugMsg, "Registering");
    QTest::ignoreMessage(QtDebugMsg, "Registering");
    connector.registerClient(u"a"_s);
    const QString token = DistributorControl::lastToken();

    const QString quoted = u"\""_s + token + u"\""_s;
    QTest::ignoreMessage(QtDebugMsg, qPrintable(quoted + u" \"https://push.example/message?1\""_s));
    QTest::ignoreMessage(QtDebugMsg, "Registered");
    JavaReceiver::newEndpoint(token, u"https://push.example/UP?1"_s);

    // Message contents never reach the log: only their size.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(quoted + u" 6 \"id\" false"_s));
    JavaReceiver::message(token, QByteArray("secret"), u"id"_s);

    QTest::ignoreMessage(QtDebugMsg, "Registered");
    QTest::ignoreMessage(QtDebugMsg, "Unregistering");
    connector.unregisterClient();
    QTest::ignoreMessage(QtDebugMsg, qPrintable(quoted));
    QTest::ignoreMessage(QtDebugMsg, qPrintable(u"Removing \""_s + path + u"\" true"_s));
    QTest::ignoreMessage(QtDebugMsg, "Unregistered");
    JavaReceiver::unregistered(token);

    connector.registerClient(u"b"_s);
    const QString second = u"\""_s + DistributorControl::lastToken() + u"\""_s;
    QTest::ignoreMessage(QtDebugMsg, qPrintable(second + u" \"why\""_s));
    QTest::ignoreMessage(QtDebugMsg, "Error");
    JavaReceiver::registrationFailed(DistributorControl::lastToken(), u"why"_s);
}

CORVANE_JVM_TEST_MAIN(tst_Connector)
#include "tst_connector.moc"
