// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// The loopback distributor's store on its own: its write-ahead log is copied
// back on a thread of its own and stays bounded under commits that never
// pause, and what was committed reads back.

#include "registrationstore.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

using namespace Corvane::Loopback;

class tst_RegistrationStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checkpointsOffTheCommits();
};

void tst_RegistrationStore::checkpointsOffTheCommits()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString path = directory.filePath(QStringLiteral("store/registrations.sqlite"));
    QString error;
    std::unique_ptr<RegistrationStore> store =
            RegistrationStore::open(path, RegistrationStore::Access::Exclusive, std::nullopt, 1000, &error);
    QVERIFY2(store, qPrintable(error));
    QVERIFY(store->checkpointer());
    Registration registration;
    registration.token = QStringLiteral("0f8a7c6e-registration-token");
    registration.service = QStringLiteral("org.example.App");
    registration.secret = QString(32, u's');
    registration.lastActive = 1000;
    QVERIFY2(store->saveRegistration(registration), qPrintable(store->errorString()));

    // A commit per push, each taking the one before: far more log than the
    // bound, were nothing copied back.
    constexpr int pushes = 12000;
    const QByteArray body(3000, 'b');
    qint64 largestLog = 0;
    for (int i = 0; i < pushes; ++i) {
        MessageChanges changes;
        changes.added.append({registration.token, KeptMessage{QString::number(i), body, 1'000'000'000'000}});
        if (i > 0)
            changes.taken.append({registration.token, QString::number(i - 1), 1000});
        QVERIFY2(store->commitMessages(changes), qPrintable(store->errorString()));
        if (i % 500 == 0)
            largestLog = qMax(largestLog, QFileInfo(path + QStringLiteral("-wal")).size());
    }
    QTRY_VERIFY(store->checkpointer()->checkpoints() > 0);
    const qint64 bound = qint64(WalCheckpointer::pagesAtMost + WalCheckpointer::pagesPerCheckpoint) * 4096;
    QVERIFY2(largestLog > 0 && largestLog < bound, qPrintable(QString::number(largestLog)));

    const std::optional<StoredState> state = store->load(&error);
    QVERIFY2(state, qPrintable(error));
    QCOMPARE(state->registrations.size(), 1);
    QCOMPARE(state->registrations.first().kept.size(), 1);
    QCOMPARE(state->registrations.first().kept.first().id, QString::number(pushes - 1));
}

QTEST_GUILESS_MAIN(tst_RegistrationStore)
#include "tst_registrationstore.moc"
