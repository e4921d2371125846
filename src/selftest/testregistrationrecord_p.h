// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane push self-test.
// It may change from version to version without notice.

#ifndef CORVANE_TESTREGISTRATIONRECORD_P_H
#define CORVANE_TESTREGISTRATIONRECORD_P_H

#include <QtCore/QString>

#include <optional>

namespace Corvane {

// What the distributor knows the self-test's temporary registration by: its
// token under the application's name, and the VAPID key it was sent with.
struct TestRegistration
{
    QString token;
    QString vapidPublicKey;

    // A new token and this key.
    static TestRegistration make(const QString &vapidPublicKey);
};

/*
    The temporary registration of the self-test, remembered in the folder of
    the application's state files from before it is sent until the
    distributor confirmed its end, so that a test that could not end it (the
    distributor froze or stopped, the application ended) leaves it to the next
    one. The test's connector is made from a state file written here, so that
    it registers under the remembered token: its own would be lost when the
    distributor goes away.
*/
class TestRegistrationRecord
{
public:
    // The self-test's one service name per application.
    static QString serviceName();

    // The folder the application's connectors keep their state files in, as
    // one of them reads it; empty, with a warning, when none could be found.
    static QString findStateDirectory();

    explicit TestRegistrationRecord(const QString &stateDirectory);

    // The registration of an earlier test that was not confirmed ended, if
    // any. A record that is not one is removed, with a warning.
    std::optional<TestRegistration> load() const;
    // Remembers the registration and writes the state file its connector
    // starts from. False, with a warning, when either could not be written.
    bool save(const TestRegistration &registration) const;
    // Forgets the registration, and its connector's state file with it.
    void remove() const;

private:
    QString m_recordPath;
    QString m_stateFilePath;
};

} // namespace Corvane

#endif
