// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane push self-test.
// It may change from version to version without notice.

#ifndef CORVANE_PUSHSELFTEST_P_H
#define CORVANE_PUSHSELFTEST_P_H

#include "pushselftest.h"

#include <Corvane/connector.h>
#include <Corvane/webpushsender.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <array>
#include <memory>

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
    void testStateChanged();
    void sendTestMessage();
    void testMessageReceived(const QByteArray &message);
    void roundTripDone();
    void fail(PushSelfTest::Step step, const QString &reason);
    void cleanUp();
    void cleanUpDone(bool confirmed);
    // Deletes the temporary connector after removing what it stored.
    void dropTestConnector();
    void waitFor(int milliseconds, const std::function<void()> &onTimeout);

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
