// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_QML_PUSHSELFTESTOBJECT_H
#define CORVANE_QML_PUSHSELFTESTOBJECT_H

#include <Corvane/pushselftest.h>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace Corvane {

/*
    The QML type PushSelfTest of the module Corvane.SelfTest: a
    Corvane::PushSelfTest for the connector of a PushRegistration, with the
    steps as a list a Repeater shows.
*/
class PushSelfTestObject : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(PushSelfTest)
    Q_PROPERTY(QObject *registration READ registration WRITE setRegistration NOTIFY registrationChanged)
    Q_PROPERTY(int timeout READ timeout WRITE setTimeout NOTIFY timeoutChanged)
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    Q_PROPERTY(bool passed READ passed NOTIFY stepsChanged)
    Q_PROPERTY(QVariantList steps READ steps NOTIFY stepsChanged)

public:
    // PushSelfTest's enumerations by name and value, for PushSelfTest.Passed in QML.
    enum Step {
        DistributorStep = PushSelfTest::DistributorStep,
        RegistrationStep = PushSelfTest::RegistrationStep,
        TestRegistrationStep = PushSelfTest::TestRegistrationStep,
        DeliveryStep = PushSelfTest::DeliveryStep,
        RoundTripStep = PushSelfTest::RoundTripStep,
        CleanupStep = PushSelfTest::CleanupStep
    };
    Q_ENUM(Step)
    enum StepState {
        NotRun = PushSelfTest::NotRun,
        Running = PushSelfTest::Running,
        Passed = PushSelfTest::Passed,
        Failed = PushSelfTest::Failed,
        Skipped = PushSelfTest::Skipped
    };
    Q_ENUM(StepState)

    explicit PushSelfTestObject(QObject *parent = nullptr);
    ~PushSelfTestObject() override;

    QObject *registration() const;
    void setRegistration(QObject *registration);
    int timeout() const;
    void setTimeout(int milliseconds);
    bool isRunning() const;
    bool passed() const;
    // One {step, title, state, reason} per step, in order.
    QVariantList steps() const;

    // Starts a test of the registration's chain; does nothing while one runs.
    Q_INVOKABLE void start();

Q_SIGNALS:
    void registrationChanged();
    void timeoutChanged();
    void runningChanged();
    void stepsChanged();
    void stepChanged(int step, int state, const QString &reason);
    void finished(bool passed);

private:
    QPointer<QObject> m_registration;
    int m_timeout = 20000;
    // Made for the registration's connector, which exists only once the
    // PushRegistration is complete.
    std::unique_ptr<PushSelfTest> m_test;

    Q_DISABLE_COPY(PushSelfTestObject)
};

} // namespace Corvane

#endif
