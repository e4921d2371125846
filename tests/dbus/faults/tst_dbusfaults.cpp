// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "dbustestmain.h"
#include "testapplication.h"
#include "testdistributor.h"
#include "messageencryption_p.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSettings>
#include <QtTest>

#include <memory>

using namespace Corvane::Testing;
using Interface = TestDistributor::ConnectorInterface;

namespace {

constexpr int streamLength = 1000;
const QString appBusName = QStringLiteral("org.example.faults");

QByteArray fromBase64Url(const QString &text)
{
    return QByteArray::fromBase64(text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray plaintext(int round)
{
    return "round " + QByteArray::number(round);
}

// What a service's state file holds, key by key. It lies in the test
// application's own configuration folder, named after its executable.
QVariantMap storedState(const QString &service)
{
    QSettings settings(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) + QLatin1Char('/')
                           + QFileInfo(TestApplication::program()).fileName() + QStringLiteral("/corvane-") + service,
                       QSettings::IniFormat);
    QVariantMap state;
    for (const QString &key : settings.allKeys())
        state.insert(key, settings.value(key));
    return state;
}

} // namespace

class tst_DBusFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void distributorKilled();
    void busKilled();

private:
    // An application on appBusName + suffix that registers at start.
    std::unique_ptr<TestApplication> startApp(const QString &service);
    // Has the distributor send the streamed application a burst of the
    // round's message, encrypted for its keys; returns once the first came.
    void stream(int round);
    // The messages the streamed application got since `from`: each the
    // round's message, decrypted, and no more than were sent.
    void verifyDelivered(int round, int from);

    std::unique_ptr<TestDistributor> m_distributor;
    std::unique_ptr<TestApplication> m_streamed;
    QString m_token;
    QByteArray m_publicKey;
    QByteArray m_authSecret;
    QVariantMap m_streamedState;
};

std::unique_ptr<TestApplication> tst_DBusFaults::startApp(const QString &service)
{
    auto app = std::make_unique<TestApplication>();
    if (!app->start({QStringLiteral("--bus-name"), appBusName + service, QStringLiteral("--service"), service,
                     QStringLiteral("--register"), QStringLiteral("chat")}))
        return {};
    return app;
}

void tst_DBusFaults::initTestCase()
{
    m_distributor = std::make_unique<TestDistributor>(QStringLiteral(CORVANE_TEST_DISTRIBUTOR));
    QVERIFY2(m_distributor->start(QStringLiteral("faulty")), qPrintable(m_distributor->errorString()));
    m_streamed = startApp(QStringLiteral("streamed"));
    QVERIFY(m_streamed);
    QVERIFY2(m_streamed->waitForLine(QStringLiteral("state Registered")),
             qPrintable(m_streamed->lines().join(QLatin1Char('\n'))));
    m_streamed->send("keys");
    const QStringList keys = m_streamed->waitForLineStartingWith(QStringLiteral("keys ")).split(QLatin1Char(' '));
    QCOMPARE(keys.size(), 2);
    m_publicKey = fromBase64Url(keys[0]);
    m_authSecret = fromBase64Url(keys[1]);
    m_token = m_distributor->calls().value(0).dictionary().value(QStringLiteral("token")).toString();
    QVERIFY(!m_token.isEmpty());

    m_streamedState = storedState(QStringLiteral("streamed"));
    for (const char *key : {"Client/Token", "Client/Endpoint", "Client/ContentEncryptionPublicKey",
                            "Client/ContentEncryptionPrivateKey", "Client/contentEncryptionAuthSecret"})
        QVERIFY2(!m_streamedState.value(QLatin1String(key)).toString().isEmpty(), key);
}

void tst_DBusFaults::stream(int round)
{
    const int before = int(m_streamed->linesStartingWith(QStringLiteral("message ")).size());
    const QByteArray encrypted = Corvane::MessageEncryption::encrypt(plaintext(round), m_publicKey, m_authSecret);
    // Without an id: the burst repeats one message, and an id is delivered once.
    QVERIFY(m_distributor->messages(Interface::Connector2, appBusName + QStringLiteral("streamed"), m_token,
                                    encrypted, QString(), streamLength));
    // The fault comes once the stream is known to flow.
    QVERIFY(!m_streamed->waitForLineStartingWith(QStringLiteral("message "), before).isNull());
}

void tst_DBusFaults::verifyDelivered(int round, int from)
{
    const QStringList received = m_streamed->linesStartingWith(QStringLiteral("message "), from);
    QVERIFY(received.size() <= streamLength);
    for (const QString &message : received)
        QCOMPARE(QByteArray::fromBase64(message.toLatin1()), plaintext(round));
    qDebug() << "round" << round << "delivered" << received.size() << "of" << streamLength << "before the checks";
}

// The distributor dies with one registration out and messages on their way:
// the registration fails, the registered connector keeps its registration,
// nothing stored is lost, and a distributor that comes back serves both.
void tst_DBusFaults::distributorKilled()
{
    QVERIFY(m_distributor->setRegisterAnswer(TestDistributor::RegisterAnswer::Never));
    auto pending = startApp(QStringLiteral("pending"));
    QVERIFY(pending);
    QVERIFY(pending->waitForLine(QStringLiteral("state Registering")));
    QTRY_COMPARE(m_distributor->calls().size(), 2);
    pending->send("keys");
    QVERIFY(!pending->waitForLineStartingWith(QStringLiteral("keys ")).isNull());
    const QVariantMap pendingState = storedState(QStringLiteral("pending"));
    QVERIFY(!pendingState.value(QStringLiteral("Client/ContentEncryptionPrivateKey")).toString().isEmpty());

    const int from = int(m_streamed->lines().size());
    stream(1);
    if (QTest::currentTestFailed())
        return;
    m_distributor->kill();

    // An answer that can no longer come counts as a failed registration.
    QVERIFY2(pending->waitForLine(QStringLiteral("state Error")), qPrintable(pending->lines().join(QLatin1Char('\n'))));
    QVERIFY(m_streamed->isRunning());
    QVERIFY(pending->isRunning());
    verifyDelivered(1, from);
    QCOMPARE(m_streamed->linesStartingWith(QStringLiteral("state "), from), QStringList());
    QCOMPARE(m_streamed->linesStartingWith(QStringLiteral("endpoint "), from), QStringList());
    QCOMPARE(storedState(QStringLiteral("streamed")), m_streamedState);
    QCOMPARE(storedState(QStringLiteral("pending")), pendingState);

    // Back under the same name: the registered connector renews its
    // registration by itself, the failed one when asked.
    m_distributor = std::make_unique<TestDistributor>(QStringLiteral(CORVANE_TEST_DISTRIBUTOR));
    QVERIFY2(m_distributor->start(QStringLiteral("faulty")), qPrintable(m_distributor->errorString()));
    QTRY_COMPARE(m_distributor->calls().size(), 1);
    QCOMPARE(m_distributor->calls()[0].dictionary().value(QStringLiteral("token")).toString(), m_token);
    pending->send("register chat");
    QVERIFY(pending->waitForLine(QStringLiteral("state Registered")));
    const QByteArray encrypted = Corvane::MessageEncryption::encrypt("after the return", m_publicKey, m_authSecret);
    QVERIFY(m_distributor->message(Interface::Connector2, appBusName + QStringLiteral("streamed"), m_token, encrypted));
    QVERIFY(m_streamed->waitForLine(QStringLiteral("message ") + QString::fromLatin1(QByteArray("after the return").toBase64())));
    pending->stop();
    QCOMPARE(pending->exitStatus(), QProcess::NormalExit);
    QCOMPARE(pending->exitCode(), 0);
}

// Last: the bus itself dies, with a registration out and messages on their
// way. The applications go on, in a state that says what they know, end
// cleanly when asked, and lose nothing stored.
void tst_DBusFaults::busKilled()
{
    QVERIFY(m_distributor->setRegisterAnswer(TestDistributor::RegisterAnswer::Never));
    auto pending = startApp(QStringLiteral("pending2"));
    QVERIFY(pending);
    QVERIFY(pending->waitForLine(QStringLiteral("state Registering")));
    const QVariantMap streamedState = storedState(QStringLiteral("streamed"));
    QCOMPARE(streamedState.value(QStringLiteral("Client/Token")), m_streamedState.value(QStringLiteral("Client/Token")));

    const int from = int(m_streamed->lines().size());
    const QVariantMap pendingState = storedState(QStringLiteral("pending2"));
    stream(2);
    if (QTest::currentTestFailed())
        return;
    PrivateBus::instance()->kill();

    // The registration out can no longer be answered: it fails.
    QVERIFY(m_streamed->waitForLine(QStringLiteral("disconnected ")));
    QVERIFY2(pending->waitForLine(QStringLiteral("state Error")), qPrintable(pending->lines().join(QLatin1Char('\n'))));
    for (TestApplication *app : {m_streamed.get(), pending.get()}) {
        QVERIFY(app->isRunning());
        app->stop();
        QCOMPARE(app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(app->exitCode(), 0);
    }
    verifyDelivered(2, from);
    QCOMPARE(m_streamed->linesStartingWith(QStringLiteral("exit ")), QStringList{QStringLiteral("Registered")});
    const QStringList pendingExit = pending->linesStartingWith(QStringLiteral("exit "));
    QVERIFY2(pendingExit == QStringList{QStringLiteral("Error")}, qPrintable(pending->lines().join(QLatin1Char('\n'))));
    QCOMPARE(storedState(QStringLiteral("streamed")), streamedState);
    QCOMPARE(storedState(QStringLiteral("pending2")), pendingState);
}

CORVANE_DBUS_TEST_MAIN(tst_DBusFaults)

#include "tst_dbusfaults.moc"
