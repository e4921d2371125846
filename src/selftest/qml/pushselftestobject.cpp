// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "pushselftestobject.h"

#include <Corvane/connector.h>

#include <QtQml/QQmlInfo>

namespace Corvane {

// Runs a PushSelfTest from QML against the connector found inside the registration object. start()
// makes the test on first use and runs the same one again later, until setRegistration() drops it.
// The timeout is kept here as well, so it can be set before a test exists, and without a test the
// getters answer as if none had run. The test's signals are passed on, with each step change also
// announced as a change of the whole steps list.
PushSelfTestObject::PushSelfTestObject(QObject *parent)
    : QObject(parent)
{
}

PushSelfTestObject::~PushSelfTestObject() = default;

QObject *PushSelfTestObject::registration() const
{
    return m_registration;
}

void PushSelfTestObject::setRegistration(QObject *registration)
{
    if (registration == m_registration)
        return;
    // Replacing the registration destroys the test, so it is refused while one runs.
    if (m_test && m_test->isRunning()) {
        qmlWarning(this) << QStringLiteral("registration cannot change while a test runs");
        return;
    }
    // The old test is bound to the previous registration's connector; if it stayed, start() would
    // go on testing that one.
    m_test.reset();
    m_registration = registration;
    Q_EMIT registrationChanged();
    // Without a test, steps() shows every step as NotRun again.
    Q_EMIT stepsChanged();
}

int PushSelfTestObject::timeout() const
{
    return m_timeout;
}

void PushSelfTestObject::setTimeout(int milliseconds)
{
    // Clamped here as well as in PushSelfTest, so that the property reads the value a test will
    // use even before there is one.
    milliseconds = qMax(1, milliseconds);
    if (milliseconds == m_timeout)
        return;
    m_timeout = milliseconds;
    if (m_test)
        m_test->setTimeout(milliseconds);
    Q_EMIT timeoutChanged();
}

bool PushSelfTestObject::isRunning() const
{
    return m_test && m_test->isRunning();
}

bool PushSelfTestObject::passed() const
{
    return m_test && m_test->passed();
}

// The list is built anew on each read. Every step has an entry, with its state as a plain integer.
QVariantList PushSelfTestObject::steps() const
{
    QVariantList steps;
    for (int i = 0; i < PushSelfTest::stepCount(); ++i) {
        const auto step = PushSelfTest::Step(i);
        steps.append(QVariantMap{
                {QStringLiteral("step"), i},
                {QStringLiteral("title"), PushSelfTest::stepTitle(step)},
                {QStringLiteral("state"), int(m_test ? m_test->stepState(step) : PushSelfTest::NotRun)},
                {QStringLiteral("reason"), m_test ? m_test->stepReason(step) : QString()},
        });
    }
    return steps;
}

void PushSelfTestObject::start()
{
    if (isRunning())
        return;
    if (!m_test) {
        // PushRegistration owns its connector as its one Connector child.
        Connector *connector = m_registration
                ? m_registration->findChild<Connector *>(QString(), Qt::FindDirectChildrenOnly)
                : nullptr;
        // Also null when the registration is not complete yet, because its connector is made only
        // in componentComplete(). No test is kept then, so a later start() looks again.
        if (!connector) {
            qmlWarning(this) << QStringLiteral("start() needs a complete PushRegistration as registration");
            return;
        }
        m_test = std::make_unique<PushSelfTest>(connector);
        m_test->setTimeout(m_timeout);
        connect(m_test.get(), &PushSelfTest::runningChanged, this, &PushSelfTestObject::runningChanged);
        connect(m_test.get(), &PushSelfTest::stepChanged, this,
                [this](PushSelfTest::Step step, PushSelfTest::StepState state, const QString &reason) {
                    // Emitted first, so that bindings on steps are up to date when a handler of
                    // stepChanged() runs.
                    Q_EMIT stepsChanged();
                    Q_EMIT stepChanged(step, state, reason);
                });
        connect(m_test.get(), &PushSelfTest::finished, this, &PushSelfTestObject::finished);
    }
    m_test->start();
}

} // namespace Corvane
