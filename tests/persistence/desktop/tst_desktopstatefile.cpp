// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// The state file on the desktop road: in the application's own
// configuration folder, written only when it changes, and never replaced by
// one that does not hold what was written, checked on real file systems
// that are full or read-only. The process makes a mount namespace of its
// own and mounts a small tmpfs on the configuration directory for each
// test; where it may not, the tests that need one are skipped.

#include "connector_p.h"
#include "privatefile_p.h"

#include <Corvane/connector.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <tuple>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace Corvane;
using namespace Qt::StringLiterals;

namespace {

const QString service = u"desk"_s;
const QString organization = u"Example Org"_s;
const QString application = u"statefile-test"_s;

// Why no file system can be mounted here; empty when one can.
QString mountRefusal;

QString configDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation);
}

// Where the desktop road keeps the file: the application's own folder.
QString stateFile(const QString &serviceName = service)
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + u"/corvane-"_s
        + serviceName;
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int modeOf(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// Which file stands at path, and when it was written, to the nanosecond.
std::tuple<ino_t, time_t, long> identityOf(const QString &path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return {status.st_ino, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

QVariant storedValue(const QString &key, const QString &path = stateFile())
{
    return QSettings(path, QSettings::IniFormat).value(key);
}

QByteArray notWritten(const QString &path)
{
    return "Could not write the state file \"" + QFile::encodeName(path) + '"';
}

// A connector on the desktop road with no bus: it finds no distributor.
std::unique_ptr<Connector> makeConnector(const QString &serviceName = service)
{
    QTest::ignoreMessage(QtWarningMsg, "No UnifiedPush distributor found.");
    return std::make_unique<Connector>(serviceName);
}

ConnectorPrivate *privateOf(const Connector &connector)
{
    return connector.findChild<ConnectorPrivate *>(QString(), Qt::FindDirectChildrenOnly);
}

QStringList filesBeside(const QString &path)
{
    return QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

class tst_DesktopStateFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void fileInTheApplicationsOwnFolder();
    void existingFolderKeepsItsMode();
    void twoApplicationsKeepTheirOwnState();
    void unchangedStateIsNotWritten();
    void unchangedStateIsNotReadAgain();
    void emptyContentsNeverReplaceAFile();
    void otherEntriesStay();
    void keysInAnotherFormAreLeftOut();
    void restartInTheSameProcessReadsTheLastWrite();
    void fullFileSystem_data();
    void fullFileSystem();
    void readOnlyFileSystem();

private:
    // The file system the configuration directory is on, for the tests that fill it.
    bool requireMount();
    // Writes into a file beside the state file until the file system is
    // full, then frees `spare` blocks of it again.
    bool fillBlocks(qint64 spare);
    bool fillInodes();
    void freeFilling();

    bool m_mounted = false;
};

void tst_DesktopStateFile::initTestCase()
{
    QCOMPARE(QCoreApplication::organizationName(), organization);
    QCOMPARE(QCoreApplication::applicationName(), application);
    if (!mountRefusal.isEmpty())
        qInfo("Tests that need a file system of their own are skipped: %s", qPrintable(mountRefusal));
}

void tst_DesktopStateFile::init()
{
    QDir(configDirectory()).removeRecursively();
    QCoreApplication::setApplicationName(application);
    if (mountRefusal.isEmpty()) {
        // Small enough to fill at once; the state file takes one or two blocks.
        QVERIFY(QDir().mkpath(configDirectory()));
        const QByteArray target = QFile::encodeName(configDirectory());
        QVERIFY2(::mount("tmpfs", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                         "size=256k,nr_inodes=64,mode=0700")
                         == 0,
                 std::strerror(errno));
        m_mounted = true;
    }
    QTest::failOnWarning(QRegularExpression(u".*"_s));
}

void tst_DesktopStateFile::cleanup()
{
    if (m_mounted) {
        QCOMPARE(::umount2(QFile::encodeName(configDirectory()).constData(), MNT_DETACH), 0);
        m_mounted = false;
    }
}

bool tst_DesktopStateFile::requireMount()
{
    return m_mounted;
}

bool tst_DesktopStateFile::fillBlocks(qint64 spare)
{
    QFile filler(configDirectory() + u"/filler"_s);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    const QByteArray chunk(65536, 'f');
    for (;;) {
        const ssize_t written = ::write(filler.handle(), chunk.constData(), size_t(chunk.size()));
        if (written < 0 && errno == ENOSPC)
            break;
        if (written <= 0)
            return false;
    }
    struct statvfs status;
    if (::statvfs(QFile::encodeName(configDirectory()).constData(), &status) != 0 || status.f_bavail != 0)
        return false;
    if (spare > 0) {
        // Block-aligned: a tmpfs fills whole blocks before it refuses a write.
        if (!filler.resize(filler.size() - spare * qint64(status.f_bsize)))
            return false;
        if (::statvfs(QFile::encodeName(configDirectory()).constData(), &status) != 0)
            return false;
        return qint64(status.f_bavail) == spare;
    }
    return true;
}

bool tst_DesktopStateFile::fillInodes()
{
    const QString directory = configDirectory() + u"/inodes"_s;
    if (!QDir().mkdir(directory))
        return false;
    for (int i = 0;; ++i) {
        const int file = ::open(QFile::encodeName(directory + u'/' + QString::number(i)).constData(),
                                O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (file < 0)
            return errno == ENOSPC;
        ::close(file);
    }
}

void tst_DesktopStateFile::freeFilling()
{
    QFile::remove(configDirectory() + u"/filler"_s);
    QDir(configDirectory() + u"/inodes"_s).removeRecursively();
}

void tst_DesktopStateFile::fileInTheApplicationsOwnFolder()
{
    // The configuration directory is shared by every application of the
    // user: the file goes into the application's own folder, made
    // owner-only, and nowhere else.
    const QString ownFolder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QCOMPARE(ownFolder, configDirectory() + u'/' + organization + u'/' + application);
    QVERIFY(!QFileInfo::exists(configDirectory() + u'/' + organization));

    {
        const auto connector = makeConnector();
        const QByteArray publicKey = connector->contentEncryptionPublicKey();
        QCOMPARE(storedValue(u"Client/ContentEncryptionPublicKey"_s).toByteArray(), publicKey);
    }
    QCOMPARE(modeOf(stateFile()), 0600);
    QCOMPARE(modeOf(ownFolder), 0700);
    QCOMPARE(modeOf(configDirectory() + u'/' + organization), 0700);
    QVERIFY(!QFileInfo::exists(configDirectory() + u"/corvane-"_s + service));
    QCOMPARE(QDir(configDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{organization});
}

void tst_DesktopStateFile::existingFolderKeepsItsMode()
{
    // A folder the application made itself is left as it is.
    const QString ownFolder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QVERIFY(QDir().mkpath(ownFolder));
    QCOMPARE(::chmod(QFile::encodeName(ownFolder).constData(), 0755), 0);
    const auto connector = makeConnector();
    connector->contentEncryptionPublicKey();
    QCOMPARE(modeOf(stateFile()), 0600);
    QCOMPARE(modeOf(ownFolder), 0755);
}

void tst_DesktopStateFile::twoApplicationsKeepTheirOwnState()
{
    // One service name in two applications: two files, two sets of keys.
    QByteArray keysOf[2];
    const QString names[2] = {u"first"_s, u"second"_s};
    for (int i = 0; i < 2; ++i) {
        QCoreApplication::setApplicationName(names[i]);
        const auto connector = makeConnector(u"shared"_s);
        keysOf[i] = connector->contentEncryptionPublicKey();
        QCOMPARE(storedValue(u"Client/ContentEncryptionPublicKey"_s, stateFile(u"shared"_s)).toByteArray(),
                 keysOf[i]);
    }
    QVERIFY(keysOf[0] != keysOf[1]);
    for (int i = 0; i < 2; ++i) {
        QCoreApplication::setApplicationName(names[i]);
        const auto restarted = makeConnector(u"shared"_s);
        QCOMPARE(restarted->contentEncryptionPublicKey(), keysOf[i]);
    }
}

void tst_DesktopStateFile::unchangedStateIsNotWritten()
{
    const auto connector = makeConnector();
    ConnectorPrivate *d = privateOf(*connector);
    d->token = u"{t}"_s;
    d->endpoint = u"https://push.example/message?t=1"_s;
    connector->contentEncryptionPublicKey();
    const QByteArray written = contentsOf(stateFile());
    const auto identity = identityOf(stateFile());
    QVERIFY(std::get<0>(identity) != 0);

    // Every write puts a new file in place, with a later time.
    for (int i = 0; i < 3; ++i)
        d->storePersistedState();
    QCOMPARE(identityOf(stateFile()), identity);

    d->endpoint = u"https://push.example/message?t=2"_s;
    d->storePersistedState();
    QVERIFY(identityOf(stateFile()) != identity);
    QCOMPARE(storedValue(u"Client/Endpoint"_s).toString(), d->endpoint);

    // A missing file differs from any state: the next write makes it again.
    d->endpoint = u"https://push.example/message?t=1"_s;
    d->storePersistedState();
    QCOMPARE(contentsOf(stateFile()), written);
    connector->removeState();
    QVERIFY(!QFileInfo::exists(stateFile()));
    d->storePersistedState();
    QCOMPARE(contentsOf(stateFile()), written);
}

void tst_DesktopStateFile::unchangedStateIsNotReadAgain()
{
    // A restarted registration's NewEndpoint brings the endpoint it had:
    // what was read at the start is all the connector needs. A file changed
    // since (here by another instance of the application) is read again,
    // and what that added is kept.
    const QString endpoint = u"https://push.example/message?t=1"_s;
    {
        const auto connector = makeConnector();
        ConnectorPrivate *d = privateOf(*connector);
        d->token = u"{t}"_s;
        d->endpoint = endpoint;
        connector->contentEncryptionPublicKey();
    }
    const auto restarted = makeConnector();
    ConnectorPrivate *d = privateOf(*restarted);
    QCOMPARE(d->stateFileReads, 1);
    const QByteArray stored = contentsOf(stateFile());
    const auto identity = identityOf(stateFile());
    for (int i = 0; i < 3; ++i)
        d->handleNewEndpoint(endpoint);
    QCOMPARE(restarted->state(), Connector::Registered);
    QCOMPARE(d->stateFileReads, 1);
    QCOMPARE(identityOf(stateFile()), identity);
    QCOMPARE(contentsOf(stateFile()), stored);

    {
        QSettings other(stateFile(), QSettings::IniFormat);
        other.setValue(u"Client/FromAnotherInstance"_s, u"kept"_s);
    }
    d->handleNewEndpoint(endpoint);
    QCOMPARE(d->stateFileReads, 2);
    d->handleNewEndpoint(endpoint);
    QCOMPARE(d->stateFileReads, 2);
    d->handleNewEndpoint(u"https://push.example/message?t=2"_s);
    QCOMPARE(d->stateFileReads, 3);
    QCOMPARE(storedValue(u"Client/Endpoint"_s).toString(), u"https://push.example/message?t=2"_s);
    QCOMPARE(storedValue(u"Client/FromAnotherInstance"_s).toString(), u"kept"_s);

    // One removed behind its back is made again.
    QVERIFY(QFile::remove(stateFile()));
    d->handleNewEndpoint(u"https://push.example/message?t=2"_s);
    QCOMPARE(storedValue(u"Client/Endpoint"_s).toString(), u"https://push.example/message?t=2"_s);
}

void tst_DesktopStateFile::emptyContentsNeverReplaceAFile()
{
    // Empty contents are a text that could not be made, never a state.
    const QString path = stateFile();
    QVERIFY(PrivateFile::makeDirectories(QFileInfo(path).path()));
    QVERIFY(PrivateFile::replace(path, "[Client]\nToken=t\n", S_IRUSR | S_IWUSR));
    QVERIFY(!PrivateFile::replace(path, QByteArray(), S_IRUSR | S_IWUSR));
    QCOMPARE(contentsOf(path), QByteArray("[Client]\nToken=t\n"));
    QCOMPARE(filesBeside(path), QStringList{QFileInfo(path).fileName()});
}

void tst_DesktopStateFile::otherEntriesStay()
{
    // What the connector does not set stays as QSettings would keep it:
    // entries of other versions, and key entries the connector does not hold,
    // such as those another instance of the application stored meanwhile.
    const auto connector = makeConnector();
    ConnectorPrivate *d = privateOf(*connector);
    QVERIFY(!d->contentEncryption.hasKeys());
    const QByteArray otherKey(65, '\x04');
    {
        QSettings other(stateFile(), QSettings::IniFormat);
        other.setValue(u"Client/ContentEncryptionPublicKey"_s, otherKey);
        other.setValue(u"Client/ContentEncryptionPrivateKey"_s, QByteArray(32, '\x01'));
        other.setValue(u"Client/contentEncryptionAuthSecret"_s, QByteArray(16, '\x02'));
        other.setValue(u"Client/FromANewerVersion"_s, QStringList{u"a"_s, u"b, c"_s});
        other.setValue(u"Elsewhere/number"_s, 7);
        other.setValue(u"top"_s, QByteArray("\0\xff", 2));
    }
    const QSettings before(stateFile(), QSettings::IniFormat);
    QStringList otherKeys = before.allKeys();

    d->token = u"{t}"_s;
    d->endpoint = u"https://push.example/message?t=1"_s;
    d->storePersistedState();
    const QSettings after(stateFile(), QSettings::IniFormat);
    for (const QString &key : std::as_const(otherKeys))
        QCOMPARE(after.value(key), before.value(key));
    QCOMPARE(after.value(u"Client/Token"_s).toString(), u"{t}"_s);
    QCOMPARE(after.value(u"Client/Endpoint"_s).toString(), d->endpoint);
    QCOMPARE(after.allKeys().size(), otherKeys.size() + 5);
}

void tst_DesktopStateFile::keysInAnotherFormAreLeftOut()
{
    // QSettings lists keys of a damaged file that it cannot look up as
    // themselves (empty, an empty part, "/" at an end): they are left out,
    // never written with another key's value or none.
    QVERIFY(QDir().mkpath(QFileInfo(stateFile()).path()));
    {
        QFile file(stateFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Client]\nToken=stored\nEndpoint=https://old\nEndpoint/=shadow\n=empty\nkept=1\n"
                   "[a//b]\nk=2\n");
    }
    const auto connector = makeConnector();
    ConnectorPrivate *d = privateOf(*connector);
    d->endpoint = u"https://push.example/message?t=1"_s;
    d->storePersistedState();

    const QByteArray text = contentsOf(stateFile());
    QVERIFY(!text.contains("@Invalid"));
    QVERIFY(!text.contains("shadow"));
    QVERIFY(!text.contains("https://old"));
    const QSettings after(stateFile(), QSettings::IniFormat);
    QCOMPARE(after.allKeys(),
             (QStringList{u"Client/Description"_s, u"Client/Endpoint"_s, u"Client/Token"_s,
                          u"Client/VapidPublicKey"_s, u"Client/VapidRequired"_s, u"Client/kept"_s}));
    QCOMPARE(after.value(u"Client/Endpoint"_s).toString(), d->endpoint);
    QCOMPARE(after.value(u"Client/Token"_s).toString(), u"stored"_s);
    QCOMPARE(after.value(u"Client/kept"_s).toString(), u"1"_s);
}

void tst_DesktopStateFile::restartInTheSameProcessReadsTheLastWrite()
{
    // QSettings keeps what it read of a file until its size or time changes;
    // writes of the same size come faster than the file system's clock ticks.
    QVERIFY(QDir().mkpath(QFileInfo(stateFile()).path()));
    for (int round = 0; round < 200; ++round) {
        const QString endpoint = u"https://push.example/message?t="_s + QString::number(round % 10);
        {
            const auto connector = makeConnector();
            ConnectorPrivate *d = privateOf(*connector);
            d->token = u"{t}"_s;
            d->endpoint = endpoint;
            d->storePersistedState();
        }
        const auto restarted = makeConnector();
        QCOMPARE(restarted->endpoint(), endpoint);
    }
}

void tst_DesktopStateFile::fullFileSystem_data()
{
    QTest::addColumn<QString>("fullness");
    QTest::addColumn<int>("descriptionLength"); // the file takes two blocks from 4 KiB on

    QTest::newRow("no block left") << u"blocks"_s << 10;
    QTest::newRow("room for part of the file") << u"one block"_s << 5000;
    QTest::newRow("no inode left") << u"inodes"_s << 10;
}

void tst_DesktopStateFile::fullFileSystem()
{
    // A full disk must not empty the file that holds the private key: the
    // write fails with one warning and the file stays as it was; with room
    // again the next write goes through.
    QFETCH(QString, fullness);
    QFETCH(int, descriptionLength);
    if (!requireMount())
        QSKIP(qPrintable(u"needs a file system of its own: "_s + mountRefusal));

    auto connector = makeConnector();
    ConnectorPrivate *d = privateOf(*connector);
    d->token = u"{t}"_s;
    d->endpoint = u"https://push.example/message?t=1"_s;
    d->description = QString(descriptionLength, u'd');
    const QByteArray publicKey = connector->contentEncryptionPublicKey();
    const QByteArray stored = contentsOf(stateFile());
    QVERIFY(!stored.isEmpty());

    if (fullness == u"blocks")
        QVERIFY(fillBlocks(0));
    else if (fullness == u"one block")
        QVERIFY(fillBlocks(1));
    else
        QVERIFY(fillInodes());

    d->endpoint = u"https://push.example/message?t=2"_s;
    QTest::ignoreMessage(QtWarningMsg, notWritten(stateFile()).constData());
    d->storePersistedState();
    QCOMPARE(contentsOf(stateFile()), stored);
    QCOMPARE(filesBeside(stateFile()), QStringList{u"corvane-"_s + service});

    freeFilling();
    d->storePersistedState();
    QCOMPARE(storedValue(u"Client/Endpoint"_s).toString(), d->endpoint);
    connector.reset();
    const auto restarted = makeConnector();
    QCOMPARE(restarted->endpoint(), u"https://push.example/message?t=2"_s);
    QCOMPARE(restarted->contentEncryptionPublicKey(), publicKey);
}

void tst_DesktopStateFile::readOnlyFileSystem()
{
    // A file that cannot be removed (a read-only directory, here a read-only
    // file system, which stops root too) is warned about, and so is a
    // write; neither changes the file.
    if (!requireMount())
        QSKIP(qPrintable(u"needs a file system of its own: "_s + mountRefusal));
    const auto connector = makeConnector();
    ConnectorPrivate *d = privateOf(*connector);
    connector->contentEncryptionPublicKey();
    const QByteArray stored = contentsOf(stateFile());
    const QByteArray target = QFile::encodeName(configDirectory());
    QCOMPARE(::mount(nullptr, target.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);

    QTest::ignoreMessage(QtWarningMsg,
                         "Could not remove the state file \"" + QFile::encodeName(stateFile()) + '"');
    connector->removeState();
    QCOMPARE(contentsOf(stateFile()), stored);
    d->endpoint = u"https://push.example/message?t=3"_s;
    QTest::ignoreMessage(QtWarningMsg, notWritten(stateFile()).constData());
    d->storePersistedState();
    QCOMPARE(contentsOf(stateFile()), stored);

    QCOMPARE(::mount(nullptr, target.constData(), nullptr, MS_REMOUNT, nullptr), 0);
    connector->removeState();
    QVERIFY(!QFileInfo::exists(stateFile()));
}

int main(int argc, char *argv[])
{
    // Before any thread exists, so that every thread of the process is in
    // the namespace; mounts made in it stay private to it.
    if (::unshare(CLONE_NEWNS) != 0)
        mountRefusal = u"unshare(CLONE_NEWNS): "_s + QString::fromLocal8Bit(std::strerror(errno));
    else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        mountRefusal = u"making mounts private: "_s + QString::fromLocal8Bit(std::strerror(errno));
    // New folders would get 0755 from this mask unless made owner-only.
    ::umask(022);

    const QTemporaryDir home;
    if (!home.isValid())
        qFatal("Cannot create a temporary HOME: %s", qPrintable(home.errorString()));
    qputenv("HOME", QFile::encodeName(home.path()));
    // The D-Bus road without a bus: never the machine's own.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(home.path()) + "/no-session-bus");
    QStandardPaths::setTestModeEnabled(true);

    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(organization);
    QCoreApplication::setApplicationName(application);
    tst_DesktopStateFile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktopstatefile.moc"
