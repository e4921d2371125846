// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane push self-test.
// It may change from version to version without notice.

#ifndef CORVANE_PUSHSELFTEST_P_H
#define CORVANE_PUSHSELFTEST_P_H

#include "pushselftest.h"
#include "testregistrationrecord_p.h"

#include <Corvane/connector.h>
#include <Corvane/webpushsender.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <array>
#include <memory>
#include <optional>

namespace Corvane {

class PushSelfTestPrivate
{
public:
    explicit PushSelfTestPrivate(PushSelfTest *q);

    void set(PushSelfTest::Step step, PushSelfTest::StepState state, const QString &reason = QString());
    // Runs step after step until one waits.
    void checkDistributor();
    void checkRegistration();
    void startTestRegistration();
    // Ends the registration an earlier test left, then registers anew.
    void endLeftover(const TestRegistration &leftover);
    void leftoverStateChanged();
    void registerAnew();
    // The test's connector, made from the record's state file; null when it
    // did not take the remembered registration.
    Connector *makeTestConnector(const TestRegistration &registration);
    void testStateChanged();
    void sendTestMessage();
    void testMessageReceived(const QByteArray &message);
    void roundTripDone();
    void fail(PushSelfTest::Step step, const QString &reason);
    void cleanUp();
    // ended: the distributor holds the test registration no longer.
    void cleanUpDone(bool ended);
    // Deletes the temporary connector; once its registration ended, the
    // record and the state file go with it, else both stay for the next test.
    void dropTestConnector(bool ended);
    void waitFor(int milliseconds, const std::function<void()> &onTimeout);
    // How long to wait for the distributor: less than the connector's own
    // wait, so that the test, not the connector, decides what was confirmed.
    int distributorWait() const;
    // The distributor's name for a sentence, and whether it is on the device.
    QString distributorName() const;
    bool distributorRunning() const;

    PushSelfTest *q;
    QPointer<Connector> connector;
    int timeout = 20000;
    bool running = false;
    struct StepResult
    {
        PushSelfTest::StepState state = PushSelfTest::NotRun;
        QString reason;
    };
    std::array<StepResult, PushSelfTest::stepCount()> steps;

    QTimer deadline;
    QMetaObject::Connection applicationState;
    Connector *testConnector = nullptr;
    std::optional<TestRegistrationRecord> record;
    // The test's connector sent its unregistration.
    bool unregisterSent = false;
    std::unique_ptr<WebPushSender> sender;
    QPointer<WebPushReply> reply;
    QByteArray expectedMessage;
    bool messageAccepted = false;
    bool messageCameBack = false;
    bool wrongMessageCameBack = false;
    QElapsedTimer roundTrip;
};

} // namespace Corvane

#endif
