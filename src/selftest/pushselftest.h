// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_PUSHSELFTEST_H
#define CORVANE_PUSHSELFTEST_H

#include <Corvane/corvaneselftest_export.h>

#include <QtCore/QObject>
#include <QtCore/QString>

namespace Corvane {

class Connector;
class PushSelfTestPrivate;

/*!
    \class Corvane::PushSelfTest
    \brief Finds where an application's push chain breaks, for a
    troubleshooting screen.

    start() checks, in order, and reports each step as it goes:
    - \c DistributorStep: a distributor is there, named in the reason; a
      chosen one that is not running fails here;
    - \c RegistrationStep: the application's connector is registered and has
      an endpoint;
    - \c TestRegistrationStep: a temporary registration of the test's own (the
      service name \c corvane-self-test and a VAPID key pair of its own, so it
      works whether or not the distributor asks for VAPID) gets an endpoint;
      one that an earlier test could not end is ended first;
    - \c DeliveryStep: the push service accepts an encrypted test message
      carrying a random nonce at that endpoint;
    - \c RoundTripStep: the message comes back through the distributor and
      decrypts to what was sent;
    - \c CleanupStep: the temporary registration is removed, and its stored
      state with it, also when an earlier step failed. When the distributor
      does not confirm the removal (it froze or stopped), the step fails and
      the registration is remembered, in the file \c corvane.selftest beside
      the application's state files, until a later test ended it.

    After the first failure the remaining checks are \c Skipped. Each step
    that waits gives up after timeout(), or sooner, before the connector's own
    Connector::distributorTimeout() would. One test runs at a time in a
    process; a second fails at \c TestRegistrationStep. The test's messages never reach the
    application's Connector::messageReceived(). The test message goes to the
    endpoint the distributor gave, plain HTTP included.
*/
class CORVANESELFTEST_EXPORT PushSelfTest : public QObject
{
    Q_OBJECT
    //! Whether a test is under way.
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    //! Milliseconds each waiting step may take; 20000 unless set.
    Q_PROPERTY(int timeout READ timeout WRITE setTimeout NOTIFY timeoutChanged)

public:
    //! The checks, in the order they run.
    enum Step {
        DistributorStep,
        RegistrationStep,
        TestRegistrationStep,
        DeliveryStep,
        RoundTripStep,
        CleanupStep
    };
    Q_ENUM(Step)
    //! Where a step stands.
    enum StepState {
        NotRun,   //!< Not reached yet.
        Running,  //!< Under way.
        Passed,   //!< Done, and fine.
        Failed,   //!< Done, and this is where the chain breaks; see stepReason().
        Skipped   //!< Not run, because an earlier step failed.
    };
    Q_ENUM(StepState)

    //! The number of steps.
    static constexpr int stepCount() { return 6; }

    /*! A test of the chain behind \a connector, the application's own; it
        must outlive the test. */
    explicit PushSelfTest(Connector *connector, QObject *parent = nullptr);
    /*! Stops a running test. Its temporary registration is ended without
        waiting for the distributor, and remembered for the next test. */
    ~PushSelfTest() override;

    bool isRunning() const;
    int timeout() const;
    void setTimeout(int milliseconds);

    //! Where \a step stands in the current or last test.
    StepState stepState(Step step) const;
    //! Why \a step passed or failed, in a sentence for the user.
    QString stepReason(Step step) const;
    //! A short title of \a step for a list.
    static QString stepTitle(Step step);
    //! Whether the last test passed every step.
    bool passed() const;

    //! Starts a test, whose steps follow from the event loop; does nothing while one runs.
    void start();

Q_SIGNALS:
    //! \a step moved to \a state, for \a reason.
    void stepChanged(Corvane::PushSelfTest::Step step, Corvane::PushSelfTest::StepState state, const QString &reason);
    //! The test ended; \a passed when every step passed.
    void finished(bool passed);
    void runningChanged();
    void timeoutChanged();

private:
    PushSelfTestPrivate *d;

    Q_DISABLE_COPY(PushSelfTest)
};

} // namespace Corvane

#endif
