// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include <Corvane/connector.h>
#include <Corvane/contentencryption.h>

#include "../connector/javareceiver.h"
#include "distributorcontrol.h"
#include "jvmtestmain.h"
#include "messageencryption_p.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Corvane;
using namespace Corvane::Testing;
using namespace Qt::StringLiterals;

namespace {

const QString service = u"persist"_s;

QString stateFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) + u"/corvane-"_s
        + service;
}


QList<QStringList> registerCalls()
{
    QList<QStringList> result;
    for (const QStringList &call : DistributorControl::calls()) {
        if (call.value(0) == u"register")
            result << call;
    }
    return result;
}

// The file's permission bits, or -1 when it does not exist.
int fileMode(const QString &path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

QString configDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation);
}

// The warnings of the state file, with the path as QDebug quotes it.
QByteArray notWritten(const QString &path)
{
    return "Could not write the state file \"" + QFile::encodeName(path) + '"';
}

QByteArray notRegular(const char *verb, const QString &path)
{
    return "Not " + QByteArray(verb) + " the state file \"" + QFile::encodeName(path)
        + "\": it is not a regular file";
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opens the writing end of a FIFO whenever a deadline passes before finish(),
// which lets a reader that blocks on it go on, and tells whether it had to.
class FifoWatchdog
{
public:
    explicit FifoWatchdog(const QString &path)
        : m_path(QFile::encodeName(path)), m_thread([this] { run(); })
    {
    }
    ~FifoWatchdog() { finish(); }
    bool finish()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
        return m_rescued;
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_wake.wait_for(lock, std::chrono::seconds(5), [this] { return m_done; })) {
            m_rescued = true;
            // Succeeds only while a reader waits; closing it gives the reader end of file.
            const int writer = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
    }

    const QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    bool m_rescued = false;
    std::thread m_thread;
};

// Makes every write to a file past its first byte fail, as on a full disk,
// for the lifetime of the object. The write then fails with EFBIG and raises
// SIGXFSZ, which HotSpot's handler ignores; it is left in place, since the
// VM's signal checks report any change to it.
class FileSizeLimit
{
public:
    FileSizeLimit()
    {
        struct sigaction current = {};
        if (::sigaction(SIGXFSZ, nullptr, &current) != 0 || current.sa_handler == SIG_DFL)
            return;
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        limited.rlim_cur = 1;
        m_active = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_active)
            ::setrlimit(RLIMIT_FSIZE, &m_old);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool isActive() const { return m_active; }

private:
    rlimit m_old{};
    bool m_active = false;
};

QVariant storedValue(const QString &key)
{
    QSettings settings(stateFile(), QSettings::IniFormat);
    return settings.value(u"Client/"_s + key);
}

struct StoredKeys
{
    QByteArray publicKey;
    QByteArray privateKey;
    QByteArray authSecret;
};

StoredKeys storedKeys()
{
    return {storedValue(u"ContentEncryptionPublicKey"_s).toByteArray(),
            storedValue(u"ContentEncryptionPrivateKey"_s).toByteArray(),
            storedValue(u"contentEncryptionAuthSecret"_s).toByteArray()};
}

void writeKeys(const StoredKeys &keys, const QString &token = QString())
{
    QSettings settings(stateFile(), QSettings::IniFormat);
    settings.beginGroup(u"Client"_s);
    if (!token.isEmpty())
        settings.setValue(u"Token"_s, token);
    if (!keys.publicKey.isNull())
        settings.setValue(u"ContentEncryptionPublicKey"_s, keys.publicKey);
    if (!keys.privateKey.isNull())
        settings.setValue(u"ContentEncryptionPrivateKey"_s, keys.privateKey);
    if (!keys.authSecret.isNull())
        settings.setValue(u"contentEncryptionAuthSecret"_s, keys.authSecret);
}

} // namespace

class tst_Persistence : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void firstStartHasNothing();
    void restoredAcrossRestart();
    void fileHoldsExactlyTheClientKeys();
    void keyEntries_data();
    void keyEntries();
    void writeWithoutUsableMaterialKeepsKeyEntries();
    void unregistrationRemovesFileKeysStayInMemory();
    void distributorEndedRegistrationKeepsToken();
    void removeStateKeepsMemory();
    void fileIsOwnerOnly();
    void shortPrivateScalarSurvivesStorage();
    void unwritableConfigDirectory();
    void failedWrite_data();
    void failedWrite();
    void anyServiceName_data();
    void anyServiceName();
    void serviceNameEndingInSlash();
    void notARegularFile_data();
    void notARegularFile();
    void narrowedOnLoad_data();
    void narrowedOnLoad();
    void damagedFile_data();
    void damagedFile();
    void keyOffTheCurve();
    void unchangedStateIsNotWrittenAgain_data();
    void unchangedStateIsNotWrittenAgain();
    void missingFileIsWrittenAgain();
    void overlongToken_data();
    void overlongToken();
};

void tst_Persistence::init()
{
    DistributorControl::reset();
    DistributorControl::setSelected(u"org.example.distributor"_s);
    QDir(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)).removeRecursively();
    QTest::failOnWarning(QRegularExpression(u".*"_s));
}

void tst_Persistence::cleanup()
{
    CORVANE_VERIFY_NO_JNI_WARNINGS();
}

void tst_Persistence::firstStartHasNothing()
{
    Connector connector(service);
    QCOMPARE(connector.state(), Connector::Unregistered);
    QVERIFY(connector.endpoint().isEmpty());
    QVERIFY(connector.vapidPublicKey().isEmpty());
    QVERIFY(!connector.vapidPublicKeyRequired());
    QVERIFY(registerCalls().isEmpty());
    QVERIFY(!QFile::exists(stateFile()));

    // A registration that is out is not stored; the endpoint is.
    connector.registerClient(u"d"_s);
    QVERIFY(!QFile::exists(stateFile()));
    JavaReceiver::newEndpoint(DistributorControl::lastToken(), u"https://push.example/UP?t=1"_s);
    QCOMPARE(storedValue(u"Token"_s).toString(), DistributorControl::lastToken());
}

void tst_Persistence::restoredAcrossRestart()
{
    QByteArray publicKey;
    QByteArray authSecret;
    QString token;
    {
        Connector connector(service);
        connector.setVapidPublicKey(u"vapid-key"_s);
        connector.setVapidPublicKeyRequired(true);
        token = registerAndAnswer(connector, u"https://push.example/UP?t=1"_s, u"described"_s);
        publicKey = connector.contentEncryptionPublicKey();
        authSecret = connector.contentEncryptionAuthSecret();
    }
    DistributorControl::reset();
    DistributorControl::setSelected(u"org.example.distributor"_s);

    Connector restarted(service);
    QCOMPARE(restarted.endpoint(), u"https://push.example/message?t=1"_s);
    QCOMPARE(restarted.vapidPublicKey(), u"vapid-key"_s);
    QVERIFY(restarted.vapidPublicKeyRequired());
    QCOMPARE(restarted.state(), Connector::Registering);
    QCOMPARE(registerCalls(),
             (QList<QStringList>{{u"register"_s, token, u"described"_s, u"vapid-key"_s}}));
    QCOMPARE(restarted.contentEncryptionPublicKey(), publicKey);
    QCOMPARE(restarted.contentEncryptionAuthSecret(), authSecret);

    // The restored keys decrypt what a sender encrypted for the published ones.
    QSignalSpy received(&restarted, &Connector::messageReceived);
    const QByteArray body = Corvane::MessageEncryption::encrypt("after restart", publicKey, authSecret);
    JavaReceiver::message(token, body, QString());
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.first().first().toByteArray(), QByteArray("after restart"));
}

void tst_Persistence::fileHoldsExactlyTheClientKeys()
{
    Connector connector(service);
    registerAndAnswer(connector, u"https://push.example/UP?t=1"_s, u"described"_s);
    connector.contentEncryptionPublicKey();

    QSettings settings(stateFile(), QSettings::IniFormat);
    QCOMPARE(settings.childGroups(), QStringList{u"Client"_s});
    QVERIFY(settings.childKeys().isEmpty());
    settings.beginGroup(u"Client"_s);
    QStringList keys = settings.childKeys();
    keys.sort();
    QStringList expected{u"Token"_s, u"Endpoint"_s, u"Description"_s, u"VapidRequired"_s,
                         u"VapidPublicKey"_s, u"Distributor"_s, u"ContentEncryptionPublicKey"_s,
                         u"ContentEncryptionPrivateKey"_s, u"contentEncryptionAuthSecret"_s};
    expected.sort();
    QCOMPARE(keys, expected);
    QCOMPARE(settings.value(u"VapidRequired"_s).toBool(), false);
    // The distributor the registration is with.
    QCOMPARE(settings.value(u"Distributor"_s).toString(), u"org.example.distributor"_s);
    QCOMPARE(settings.value(u"ContentEncryptionPublicKey"_s).toByteArray(),
             connector.contentEncryptionPublicKey());
    QCOMPARE(settings.value(u"ContentEncryptionPrivateKey"_s).toByteArray().size(), 32);
}

void tst_Persistence::keyEntries_data()
{
    QTest::addColumn<int>("missing");      // index of the entry left out, or -1
    QTest::addColumn<bool>("emptyInstead"); // written as an empty value instead
    QTest::addColumn<bool>("adopted");

    QTest::newRow("all three") << -1 << false << true;
    QTest::newRow("no public key") << 0 << false << false;
    QTest::newRow("no private key") << 1 << false << false;
    QTest::newRow("no auth secret") << 2 << false << false;
    QTest::newRow("empty public key") << 0 << true << false;
    QTest::newRow("empty private key") << 1 << true << false;
    QTest::newRow("empty auth secret") << 2 << true << false;
}

void tst_Persistence::keyEntries()
{
    QFETCH(int, missing);
    QFETCH(bool, emptyInstead);
    QFETCH(bool, adopted);

    const ContentEncryption generated = ContentEncryption::generateKeys();
    QByteArray entries[] = {generated.publicKey(), generated.privateKey(), generated.authSecret()};
    if (missing >= 0)
        entries[missing] = emptyInstead ? QByteArray("") : QByteArray();
    writeKeys({entries[0], entries[1], entries[2]});
    const QByteArray fileBefore = [] {
        QFile file(stateFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    Connector connector(service);
    const QByteArray publicKey = connector.contentEncryptionPublicKey();
    const QByteArray authSecret = connector.contentEncryptionAuthSecret();
    QCOMPARE(publicKey.size(), 65);
    QCOMPARE(authSecret.size(), 16);
    const StoredKeys stored = storedKeys();
    if (adopted) {
        QCOMPARE(publicKey, generated.publicKey());
        QCOMPARE(authSecret, generated.authSecret());
        QFile file(stateFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), fileBefore); // nothing generated, nothing written
    } else {
        QVERIFY(publicKey != generated.publicKey());
        QVERIFY(authSecret != generated.authSecret());
        QCOMPARE(stored.publicKey, publicKey);
        QCOMPARE(stored.authSecret, authSecret);
        QVERIFY(!stored.privateKey.isEmpty());
    }
}

void tst_Persistence::writeWithoutUsableMaterialKeepsKeyEntries()
{
    // Entries of the wrong sizes are adopted but are not usable keys: messages
    // are delivered as received, and a write leaves the entries as they are.
    const StoredKeys odd{QByteArray(64, 'p'), QByteArray(33, 'q'), QByteArray(15, 'a')};
    writeKeys(odd, u"{stored}"_s);
    Connector connector(service);
    QCOMPARE(connector.state(), Connector::Registering);
    QSignalSpy received(&connector, &Connector::messageReceived);
    JavaReceiver::message(u"{stored}"_s, QByteArray("plain"), QString());
    QCOMPARE(received.first().first().toByteArray(), QByteArray("plain"));

    JavaReceiver::newEndpoint(u"{stored}"_s, u"https://push.example/UP?t=2"_s);
    QCOMPARE(storedValue(u"Endpoint"_s).toString(), u"https://push.example/message?t=2"_s);
    const StoredKeys stored = storedKeys();
    QCOMPARE(stored.publicKey, odd.publicKey);
    QCOMPARE(stored.privateKey, odd.privateKey);
    QCOMPARE(stored.authSecret, odd.authSecret);

    // The next key request replaces them.
    QCOMPARE(connector.contentEncryptionPublicKey().size(), 65);
    QCOMPARE(storedKeys().publicKey, connector.contentEncryptionPublicKey());
}

void tst_Persistence::unregistrationRemovesFileKeysStayInMemory()
{
    Connector connector(service);
    registerAndAnswer(connector, u"https://push.example/UP?t=1"_s, u"described"_s);
    const QByteArray publicKey = connector.contentEncryptionPublicKey();
    connector.unregisterClient();
    JavaReceiver::unregistered(DistributorControl::lastToken());
    QVERIFY(!QFile::exists(stateFile()));

    // The next write stores every field again, the keys that stayed included.
    const QString token = registerAndAnswer(connector, u"https://push.example/UP?t=1"_s, u"described"_s);
    QCOMPARE(storedValue(u"Token"_s).toString(), token);
    QCOMPARE(storedKeys().publicKey, publicKey);
    QCOMPARE(connector.contentEncryptionPublicKey(), publicKey);
}

void tst_Persistence::distributorEndedRegistrationKeepsToken()
{
    Connector connector(service);
    const QString token = registerAndAnswer(connector, u"https://push.example/UP?t=1"_s, u"described"_s);
    const QByteArray publicKey = connector.contentEncryptionPublicKey();
    JavaReceiver::unregistered(token);
    QCOMPARE(storedValue(u"Token"_s).toString(), token);
    QCOMPARE(storedValue(u"Endpoint"_s).toString(), QString());
    QCOMPARE(storedKeys().publicKey, publicKey);
}

void tst_Persistence::removeStateKeepsMemory()
{
    Connector connector(service);
    const QString token = registerAndAnswer(connector, u"https://push.example/UP?t=1"_s, u"described"_s);
    const QByteArray publicKey = connector.contentEncryptionPublicKey();
    connector.removeState();
    QVERIFY(!QFile::exists(stateFile()));
    QCOMPARE(connector.endpoint(), u"https://push.example/message?t=1"_s);
    QCOMPARE(connector.state(), Connector::Registered);
    QCOMPARE(connector.contentEncryptionPublicKey(), publicKey); // nothing generated
    QVERIFY(!QFile::exists(stateFile()));
    connector.removeState(); // a missing file is no error

    JavaReceiver::newEndpoint(token, u"https://push.example/UP?t=3"_s);
    QCOMPARE(storedValue(u"Token"_s).toString(), token);
    QCOMPARE(storedKeys().publicKey, publicKey);
}

void tst_Persistence::fileIsOwnerOnly()
{
    // The file holds the private key: owner-only from its creation on, and
    // narrowed at the next write when found wider.
    Connector connector(service);
    QByteArray publicKey = connector.contentEncryptionPublicKey(); // first write: key generation
    QCOMPARE(fileMode(stateFile()), 0600);
    const QString token = registerAndAnswer(connector, u"https://push.example/UP?t=1"_s, u"described"_s);            // write after the endpoint
    QCOMPARE(fileMode(stateFile()), 0600);

    QVERIFY(QFile::setPermissions(stateFile(), QFile::ReadOwner | QFile::WriteOwner
                                                   | QFile::ReadGroup | QFile::ReadOther));
    QCOMPARE(fileMode(stateFile()), 0644);
    JavaReceiver::unregistered(token);                             // write after an ended registration
    QCOMPARE(fileMode(stateFile()), 0600);
    QCOMPARE(storedKeys().publicKey, publicKey);

    // Recreated after a removal: owner-only again.
    connector.removeState();
    JavaReceiver::newEndpoint(token, u"https://push.example/UP?t=4"_s);
    QCOMPARE(fileMode(stateFile()), 0600);
    // Nothing else was left beside it (no temporary copies).
    const QStringList entries =
        QDir(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation))
            .entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(entries, QStringList{u"corvane-"_s + service});
}

void tst_Persistence::shortPrivateScalarSurvivesStorage()
{
    // About one key in 256 has a private scalar whose top byte is zero; it is
    // stored without leading zeros and must come back byte for byte.
    ContentEncryption shortKey;
    for (int attempt = 0; attempt < 5000 && !shortKey.hasKeys(); ++attempt) {
        ContentEncryption candidate = ContentEncryption::generateKeys();
        if (candidate.privateKey().size() < 32)
            shortKey = std::move(candidate);
    }
    QVERIFY2(shortKey.hasKeys(), "no key with a short private scalar in 5000 attempts");
    writeKeys({shortKey.publicKey(), shortKey.privateKey(), shortKey.authSecret()}, u"{t}"_s);

    Connector connector(service);
    QCOMPARE(storedKeys().privateKey, shortKey.privateKey());
    QSignalSpy received(&connector, &Connector::messageReceived);
    JavaReceiver::message(u"{t}"_s,
                          Corvane::MessageEncryption::encrypt("short scalar", shortKey.publicKey(), shortKey.authSecret()),
                          QString());
    QCOMPARE(received.first().first().toByteArray(), QByteArray("short scalar"));

    // And once more after the library itself wrote the file.
    JavaReceiver::newEndpoint(u"{t}"_s, u"https://push.example/UP?t=5"_s);
    QCOMPARE(storedKeys().privateKey, shortKey.privateKey());
}

void tst_Persistence::unwritableConfigDirectory()
{
    // A regular file where the configuration directory should be: nothing can
    // be stored, and nothing breaks. (Tests run as any user, root included, so
    // permission bits alone would not stop a write.)
    const QString config = QStandardPaths::writableLocation(QStandardPaths::ConfigLocation);
    QDir().mkpath(QFileInfo(config).absolutePath());
    QFile blocker(config);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // Each write that does not happen says so, naming the file.
    Connector connector(service);
    QTest::ignoreMessage(QtWarningMsg, notWritten(stateFile()).constData());
    const QByteArray publicKey = connector.contentEncryptionPublicKey();
    QCOMPARE(publicKey.size(), 65);
    QTest::ignoreMessage(QtWarningMsg, notWritten(stateFile()).constData());
    const QString token = registerAndAnswer(connector, u"https://push.example/UP?t=1"_s, u"described"_s);
    QCOMPARE(connector.state(), Connector::Registered);
    QVERIFY(!QFile::exists(stateFile()));
    QCOMPARE(connector.contentEncryptionPublicKey(), publicKey);
    QTest::ignoreMessage(QtWarningMsg, notWritten(stateFile()).constData());
    JavaReceiver::unregistered(token);
    QCOMPARE(connector.state(), Connector::Unregistered);
    QVERIFY(QFile::remove(config));
}

void tst_Persistence::failedWrite_data()
{
    QTest::addColumn<QByteArray>("damage"); // appended to the stored file

    QTest::newRow("intact file") << QByteArray();
    // QSettings then reports the damage, its first error, whatever the write does.
    QTest::newRow("damaged file") << QByteArray("\x00\xff\x13[\x80\x00=\n\x01", 10);
}

void tst_Persistence::failedWrite()
{
    // A write that fails on a full disk warns and leaves the stored file as it was.
    QFETCH(QByteArray, damage);
    QString token;
    {
        Connector first(service);
        token = registerAndAnswer(first, u"https://push.example/UP?t=1"_s, u"described"_s);
        first.contentEncryptionPublicKey();
    }
    {
        QFile file(stateFile());
        QVERIFY(file.open(QIODevice::Append));
        file.write(damage);
    }
    const QByteArray stored = contentsOf(stateFile());

    Connector connector(service);
    QCOMPARE(connector.state(), Connector::Registering);
    {
        const FileSizeLimit full;
        QVERIFY(full.isActive());
        QTest::ignoreMessage(QtWarningMsg, notWritten(stateFile()).constData());
        JavaReceiver::newEndpoint(token, u"https://push.example/UP?t=2"_s);
    }
    QCOMPARE(connector.state(), Connector::Registered);
    QCOMPARE(contentsOf(stateFile()), stored);
    const QStringList entries = QDir(configDirectory()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(entries, QStringList{u"corvane-"_s + service}); // no temporary copy left

    // With room again the next write goes through, without a word.
    JavaReceiver::newEndpoint(token, u"https://push.example/UP?t=3"_s);
    QCOMPARE(storedValue(u"Endpoint"_s).toString(), u"https://push.example/message?t=3"_s);
}

void tst_Persistence::anyServiceName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file"); // where it lands, from the configuration directory

    QTest::newRow("plain") << u"plain"_s << u"corvane-plain"_s;
    QTest::newRow("escapes the directory") << u"y/../../escaped"_s << u"../escaped"_s;
    QTest::newRow("steps back inside") << u"a/../b"_s << u"b"_s;
    QTest::newRow("subdirectory") << u"sub/dir"_s << u"corvane-sub/dir"_s;
    QTest::newRow("doubled slash") << u"p//q"_s << u"corvane-p/q"_s;
}

void tst_Persistence::anyServiceName()
{
    // Whatever the name holds, the file that is written is the one made
    // owner-only, narrowed, read back and removed.
    QFETCH(QString, name);
    QFETCH(QString, file);
    const QString path = QDir::cleanPath(configDirectory() + u'/' + file);
    QFile::remove(path); // outside the configuration directory, which init() wipes

    QByteArray publicKey;
    {
        Connector connector(name);
        publicKey = connector.contentEncryptionPublicKey();
        QCOMPARE(fileMode(path), 0600);
        QCOMPARE(QSettings(path, QSettings::IniFormat)
                         .value(u"Client/ContentEncryptionPublicKey"_s)
                         .toByteArray(),
                 publicKey);
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner
                                              | QFile::ReadGroup | QFile::ReadOther));
        registerAndAnswer(connector, u"https://push.example/UP?t=1"_s);
        QCOMPARE(fileMode(path), 0600);
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner
                                              | QFile::ReadGroup | QFile::ReadOther));
    }
    DistributorControl::reset();
    DistributorControl::setSelected(u"org.example.distributor"_s);
    Connector restarted(name);
    QCOMPARE(fileMode(path), 0600);
    QCOMPARE(restarted.contentEncryptionPublicKey(), publicKey);
    restarted.removeState();
    QVERIFY(!QFile::exists(path));
}

void tst_Persistence::serviceNameEndingInSlash()
{
    // Such a name names a directory: nothing is made there, and the
    // connector keeps its state in memory.
    const QString path = configDirectory() + u"/corvane-slashed/"_s;
    Connector connector(u"slashed/"_s);
    QTest::ignoreMessage(QtWarningMsg, notWritten(path).constData());
    const QByteArray publicKey = connector.contentEncryptionPublicKey();
    QCOMPARE(publicKey.size(), 65);
    QVERIFY(!QFileInfo::exists(configDirectory() + u"/corvane-slashed"_s));
    QCOMPARE(connector.contentEncryptionPublicKey(), publicKey);
}

void tst_Persistence::notARegularFile_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("FIFO") << u"fifo"_s;
    QTest::newRow("directory") << u"directory"_s;
    QTest::newRow("socket") << u"socket"_s;
    QTest::newRow("symlink to a file") << u"symlink"_s;
    QTest::newRow("dangling symlink") << u"dangling"_s;
}

void tst_Persistence::notARegularFile()
{
    // Nothing but a regular file is read, narrowed or replaced; the connector
    // runs on its state in memory, and what stands there stays as it was.
    QFETCH(QString, kind);
    const QString path = stateFile();
    const QByteArray name = QFile::encodeName(path);
    const QString target = configDirectory() + u"/elsewhere"_s;
    QVERIFY(QDir().mkpath(configDirectory()));
    int socketDescriptor = -1;
    if (kind == u"fifo") {
        QCOMPARE(::mkfifo(name.constData(), 0644), 0);
    } else if (kind == u"directory") {
        QCOMPARE(::mkdir(name.constData(), 0755), 0);
    } else if (kind == u"socket") {
        socketDescriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(socketDescriptor >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QVERIFY(size_t(name.size()) < sizeof(address.sun_path));
        std::copy(name.begin(), name.end(), address.sun_path);
        QCOMPARE(::bind(socketDescriptor, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    } else {
        if (kind == u"symlink") {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Client]\nToken={not mine}\n");
            file.close();
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                        | QFile::ReadOther));
        }
        QVERIFY(QFile::link(target, path));
    }
    struct stat before;
    QCOMPARE(::lstat(name.constData(), &before), 0);
    const QByteArray targetBefore = contentsOf(target);

    FifoWatchdog watchdog(path);
    QTest::ignoreMessage(QtWarningMsg, notRegular("reading", path).constData());
    Connector connector(service);
    QTest::ignoreMessage(QtWarningMsg, notRegular("writing", path).constData());
    const QByteArray publicKey = connector.contentEncryptionPublicKey();
    QTest::ignoreMessage(QtWarningMsg, notRegular("writing", path).constData());
    registerAndAnswer(connector, u"https://push.example/UP?t=1"_s);
    QVERIFY2(!watchdog.finish(), "the connector blocked on the FIFO");

    QCOMPARE(connector.state(), Connector::Registered);
    QCOMPARE(connector.endpoint(), u"https://push.example/message?t=1"_s);
    QCOMPARE(publicKey.size(), 65);
    QCOMPARE(connector.contentEncryptionPublicKey(), publicKey); // kept, not made again

    struct stat after;
    QCOMPARE(::lstat(name.constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(contentsOf(target), targetBefore);
    if (kind == u"symlink")
        QCOMPARE(fileMode(target), 0644);
    if (kind == u"dangling")
        QVERIFY(!QFileInfo::exists(target));
    if (socketDescriptor >= 0)
        ::close(socketDescriptor);
}

void tst_Persistence::narrowedOnLoad_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("narrowed");

    QTest::newRow("0644") << 0644 << 0600;
    QTest::newRow("0666") << 0666 << 0600;
    QTest::newRow("0640") << 0640 << 0600;
    QTest::newRow("0604") << 0604 << 0600;
    QTest::newRow("0600 stays") << 0600 << 0600;
    QTest::newRow("0400 stays") << 0400 << 0400;
}

void tst_Persistence::narrowedOnLoad()
{
    // A file that is only read does not stay readable by others until a
    // write happens to narrow it; its contents are left alone.
    QFETCH(int, mode);
    QFETCH(int, narrowed);
    const ContentEncryption keys = ContentEncryption::generateKeys();
    writeKeys({keys.publicKey(), keys.privateKey(), keys.authSecret()}, u"{t}"_s);
    QCOMPARE(::chmod(QFile::encodeName(stateFile()).constData(), mode_t(mode)), 0);
    const QByteArray stored = contentsOf(stateFile());

    Connector connector(service);
    QCOMPARE(fileMode(stateFile()), narrowed);
    QCOMPARE(contentsOf(stateFile()), stored);
    QCOMPARE(connector.contentEncryptionPublicKey(), keys.publicKey());
}

void tst_Persistence::damagedFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("tokenRestored");

    const QByteArray good = "[Client]\nToken={t}\nEndpoint=https://push.example/message?t\n";
    QTest::newRow("binary garbage") << QByteArray("\x00\xff\x13[\x80\x00=\n\x01", 10) << false;
    QTest::newRow("truncated inside a value") << good.left(good.size() - 20) << true;
    QTest::newRow("truncated inside the group name") << QByteArray("[Cli") << false;
    // An int where a byte array belongs: read as its text, "5".
    QTest::newRow("key entry that is not a byte array")
        << good + "ContentEncryptionPublicKey=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n"
                  "ContentEncryptionPrivateKey=x\ncontentEncryptionAuthSecret=y\n" << true;
}

void tst_Persistence::damagedFile()
{
    // Whatever the file holds, the connector comes up, takes what it can and
    // makes usable keys when asked; nothing crashes.
    QFETCH(QByteArray, contents);
    QFETCH(bool, tokenRestored);
    QDir().mkpath(QFileInfo(stateFile()).absolutePath());
    QFile file(stateFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();

    Connector connector(service);
    QCOMPARE(connector.state(), tokenRestored ? Connector::Registering : Connector::Unregistered);
    QCOMPARE(connector.contentEncryptionPublicKey().size(), 65);
    QCOMPARE(connector.contentEncryptionAuthSecret().size(), 16);
    QCOMPARE(storedKeys().publicKey, connector.contentEncryptionPublicKey());
}

void tst_Persistence::keyOffTheCurve()
{
    // Stored keys of the right sizes are used as they are, even a point off
    // the curve: decryption then fails for every message, which is dropped
    // with one warning.
    const ContentEncryption generated = ContentEncryption::generateKeys();
    QByteArray offCurve = generated.publicKey();
    offCurve[64] = char(offCurve[64] ^ 0x01);
    writeKeys({offCurve, generated.privateKey(), generated.authSecret()}, u"{t}"_s);

    Connector connector(service);
    QCOMPARE(connector.contentEncryptionPublicKey(), offCurve); // adopted, not regenerated
    QSignalSpy received(&connector, &Connector::messageReceived);
    const QByteArray body = Corvane::MessageEncryption::encrypt("for the real key", generated.publicKey(),
                                           generated.authSecret());
    QTest::ignoreMessage(QtWarningMsg, "Dropped a push message that could not be decrypted: "
                                       "the connector's own key pair does not load");
    JavaReceiver::message(u"{t}"_s, body, QString());
    QCOMPARE(received.count(), 0);
}

void tst_Persistence::unchangedStateIsNotWrittenAgain_data()
{
    QTest::addColumn<bool>("endedByDistributor");

    QTest::newRow("the same endpoint again") << false;
    QTest::newRow("the registration ended again") << true;
}

void tst_Persistence::unchangedStateIsNotWrittenAgain()
{
    // An answer that changes nothing stored writes nothing: every write
    // puts a new file in place, so the file must stay the very same one.
    QFETCH(bool, endedByDistributor);
    Connector connector(service);
    const QString token = registerAndAnswer(connector, u"https://push.example/UP?t=1"_s, u"described"_s);
    connector.contentEncryptionPublicKey();
    if (endedByDistributor)
        JavaReceiver::unregistered(token); // the endpoint goes: one write
    const QByteArray stored = contentsOf(stateFile());
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(stateFile()).constData(), &before), 0);

    for (int i = 0; i < 100; ++i) {
        if (endedByDistributor)
            JavaReceiver::unregistered(token);
        else
            JavaReceiver::newEndpoint(token, u"https://push.example/UP?t=1"_s);
    }
    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(stateFile()).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    QCOMPARE(contentsOf(stateFile()), stored);
    QCOMPARE(storedValue(u"Token"_s).toString(), token);
}

void tst_Persistence::missingFileIsWrittenAgain()
{
    // A missing file differs from any state: the next answer stores it
    // again, even one that changes nothing in memory.
    Connector connector(service);
    const QString token = registerAndAnswer(connector, u"https://push.example/UP?t=1"_s, u"described"_s);
    connector.contentEncryptionPublicKey();
    const QByteArray stored = contentsOf(stateFile());
    connector.removeState();
    QVERIFY(!QFile::exists(stateFile()));
    JavaReceiver::newEndpoint(token, u"https://push.example/UP?t=1"_s);
    QCOMPARE(contentsOf(stateFile()), stored);
    QCOMPARE(fileMode(stateFile()), 0600);
}

void tst_Persistence::overlongToken_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("kept");

    const QString euro = u"€"_s; // three bytes in UTF-8
    QTest::newRow("100 bytes") << QString(100, u't') << true;
    QTest::newRow("101 bytes") << QString(101, u't') << false;
    QTest::newRow("34 characters, 100 bytes") << euro.repeated(33) + u't' << true;
    QTest::newRow("34 characters, 102 bytes") << euro.repeated(34) << false;
}

void tst_Persistence::overlongToken()
{
    // The protocols allow tokens of 100 bytes: a longer stored one (edited
    // by hand, or from another program) would be refused at every
    // registration. It goes, with the endpoint, and the keys stay.
    QFETCH(QString, token);
    QFETCH(bool, kept);
    const ContentEncryption keys = ContentEncryption::generateKeys();
    writeKeys({keys.publicKey(), keys.privateKey(), keys.authSecret()}, token);
    {
        QSettings settings(stateFile(), QSettings::IniFormat);
        settings.setValue(u"Client/Endpoint"_s, u"https://push.example/message?t=old"_s);
        settings.setValue(u"Client/Description"_s, u"stored"_s);
    }

    if (!kept) {
        QTest::ignoreMessage(QtWarningMsg, "Not using the registration in the state file \""
                                 + QFile::encodeName(stateFile())
                                 + "\": its token is longer than 100 bytes");
    }
    Connector connector(service);
    QCOMPARE(connector.contentEncryptionPublicKey(), keys.publicKey());
    QCOMPARE(connector.contentEncryptionAuthSecret(), keys.authSecret());
    if (kept) {
        QCOMPARE(connector.state(), Connector::Registering);
        QCOMPARE(connector.endpoint(), u"https://push.example/message?t=old"_s);
        QCOMPARE(registerCalls().value(0).value(1), token);
        return;
    }
    QCOMPARE(connector.state(), Connector::Unregistered);
    QVERIFY(connector.endpoint().isEmpty());
    QVERIFY(registerCalls().isEmpty());
    // No answer reaches the connector under the dropped token.
    QTest::ignoreMessage(QtWarningMsg, "Got new endpoint for a different token??");
    JavaReceiver::newEndpoint(token, u"https://push.example/UP?t=stale"_s);
    QCOMPARE(connector.state(), Connector::Unregistered);
    QVERIFY(connector.endpoint().isEmpty());

    // Registering again works, under a new token, with the same keys.
    const QString newToken = registerAndAnswer(connector, u"https://push.example/UP?t=new"_s, u"described"_s);
    QCOMPARE(connector.state(), Connector::Registered);
    QCOMPARE(newToken.size(), 38);
    QCOMPARE(storedValue(u"Token"_s).toString(), newToken);
    QCOMPARE(storedKeys().publicKey, keys.publicKey());
}

CORVANE_JVM_TEST_MAIN(tst_Persistence)
#include "tst_persistence.moc"
