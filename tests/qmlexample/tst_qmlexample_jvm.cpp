// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// The QML example's window on the Android road's stand-in: it registers
// through the Java side, and a Web Push message sent to the endpoint it
// shows arrives as its last message.

#include "examplesupport.h"
#include "javaside.h"
#include "loopbackdistributor.h"

#include <Corvane/webpushsender.h>

#include <QtCore/QJsonObject>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlApplicationEngine>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

using namespace Qt::StringLiterals;

// Loads the QML example's window once and sends real Web Push messages to the endpoint it
// registered. initTestCase() starts the loopback distributor and the Java side first, then the
// engine, because Main.qml registers as soon as it is complete. Each data row then sends a payload
// to the window's subscription and waits for lastMessage to show it. Members are destroyed in
// reverse order, so the engine goes before the support object it uses, and the temporary folder
// goes last.
class tst_QmlExampleJvm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void messageShowsInTheWindow_data();
    void messageShowsInTheWindow();

private:
    QTemporaryDir m_data;
    std::unique_ptr<CorvaneLoopback::LoopbackDistributor> m_distributor;
    CorvaneQmlExample::ExampleSupport m_support;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QObject *m_window = nullptr;
    QObject *m_registration = nullptr;
};

void tst_QmlExampleJvm::initTestCase()
{
    QVERIFY(m_data.isValid());
    m_distributor = std::make_unique<CorvaneLoopback::LoopbackDistributor>(
        m_data.filePath(u"registrations.sqlite"_s), m_data.filePath(u"registrations.json"_s),
        u"org.quarn.CorvaneQmlExample"_s);
    QString error;
    QVERIFY2(m_distributor->listen(0, &error), qPrintable(error));
    QVERIFY2(CorvaneLoopback::startJavaSide(m_distributor.get(), &error), qPrintable(error));

    m_support.serviceName = u"qml-example"_s;
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->addImportPath(QStringLiteral(CORVANE_QML_IMPORT_PATH));
    // Initial properties only reach objects created afterwards, so they are set before load().
    m_engine->setInitialProperties({{u"support"_s, QVariant::fromValue(&m_support)}});
    m_engine->load(QUrl(u"qrc:/Main.qml"_s));
    // load() returns nothing; a QML error shows as an empty list of root objects.
    QCOMPARE(m_engine->rootObjects().size(), 1);
    m_window = m_engine->rootObjects().constFirst();
    for (QObject *child : m_window->findChildren<QObject *>()) {
        // The class name of a type written in QML carries a generated suffix, so only its
        // beginning is compared.
        if (QByteArray(child->metaObject()->className()).startsWith("PushRegistration"))
            m_registration = child;
    }
    QVERIFY(m_registration);
    // Main.qml registers by itself once complete.
    QTRY_VERIFY_WITH_TIMEOUT(!m_registration->property("endpoint").toString().isEmpty(), 20000);
}

void tst_QmlExampleJvm::cleanupTestCase()
{
    // Nothing may call into the library once the connector is gone.
    m_engine.reset();
    CorvaneLoopback::stopJavaSide();
}

void tst_QmlExampleJvm::messageShowsInTheWindow_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("shown");

    QTest::newRow("text") << "Hello from a real Web Push sender"_ba << u"Hello from a real Web Push sender"_s;
    // The bytes ff and fe never occur in UTF-8, so the window shows the size, 3, in place of text.
    QTest::newRow("not UTF-8") << "\xff\xfe\x01"_ba << u"(3 bytes, not text)"_s;
}

void tst_QmlExampleJvm::messageShowsInTheWindow()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, shown);

    // The subscription the window shows is the one a server sends to.
    const QVariantMap subscription = m_registration->property("subscription").toMap();
    QCOMPARE(subscription.value(u"endpoint"_s).toString(), m_registration->property("endpoint").toString());
    const auto target = Corvane::WebPushSubscription::fromJsonObject(QJsonObject::fromVariantMap(subscription));
    QVERIFY2(target.isValid(), qPrintable(target.errorString()));

    Corvane::WebPushSender sender;
    Corvane::WebPushReply *reply = sender.send(target, Corvane::WebPushMessage(payload));
    // The spy must be connected before the event loop runs again, which first happens in wait().
    QSignalSpy finished(reply, &Corvane::WebPushReply::finished);
    QVERIFY(finished.isValid());
    QVERIFY(finished.wait(20000));
    QCOMPARE(reply->result(), Corvane::WebPushReply::Delivered);
    // Delivered only tells that the endpoint took the message; the window gets it separately,
    // hence the second wait.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->property("lastMessage").toString(), shown, 20000);
}

int main(int argc, char *argv[])
{
    const QTemporaryDir home;
    if (!home.isValid())
        qFatal("Cannot create a temporary HOME");
    // The D-Bus road is not taken: a Java VM is in the process.
    qputenv("HOME", QFile::encodeName(home.path()));
    // The socket path lies in a folder created just now and does not exist, so no session bus of
    // the user is reached.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(home.path()) + "/no-session-bus");
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    // The reversed domain and the name together read org.quarn.CorvaneQmlExample, the id
    // initTestCase() gives the distributor.
    QCoreApplication::setOrganizationDomain(u"quarn.org"_s);
    QCoreApplication::setApplicationName(u"CorvaneQmlExample"_s);
    tst_QmlExampleJvm test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qmlexample_jvm.moc"
