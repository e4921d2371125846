// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "controlobject.h"

#include "connectorcaller.h"
#include "distributorobject.h"
#include "plaindbusvalue.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <optional>

namespace {

// Lets a test steer the distributor over D-Bus: settings and recorded calls go through the
// DistributorObject, outgoing calls through the ConnectorCaller, and name changes to the bus
// daemon. Mode strings are checked before they take effect, and an unknown one earns an
// InvalidArgs error. Calls to a connector return their number without waiting; the answers are
// read later through Replies(). ReleaseName() and AcquireName() instead hold back their own reply
// until the daemon has answered, so a test that gets a plain reply knows that the daemon has made
// the change.
std::optional<DistributorObject::RegisterAnswer> registerAnswer(const QString &mode)
{
    using Answer = DistributorObject::RegisterAnswer;
    static const QHash<QString, Answer> modes{
        {QStringLiteral("succeed"), Answer::Succeed}, {QStringLiteral("accept"), Answer::Accept},
        {QStringLiteral("fail"), Answer::Fail},       {QStringLiteral("refuse"), Answer::Refuse},
        {QStringLiteral("error"), Answer::Error},     {QStringLiteral("never"), Answer::Never},
    };
    const auto found = modes.constFind(mode);
    if (found == modes.constEnd())
        return std::nullopt;
    return *found;
}

// RequestName's DBUS_NAME_FLAG_DO_NOT_QUEUE, its answer PRIMARY_OWNER, and
// ReleaseName's answer RELEASED.
constexpr uint doNotQueue = 4;
constexpr uint primaryOwner = 1;
constexpr uint released = 1;

} // namespace

ControlObject::ControlObject(const QDBusConnection &connection, const QString &busName,
                             DistributorObject *distributor, ConnectorCaller *caller, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
    , m_busName(busName)
    , m_distributor(distributor)
    , m_caller(caller)
{
}

void ControlObject::SetRegisterAnswer(const QString &mode, const QString &value)
{
    const auto answer = registerAnswer(mode);
    if (!answer) {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("unknown register answer '%1'").arg(mode));
        return;
    }
    m_distributor->setRegisterAnswer(*answer, value);
}

void ControlObject::AnswerHeld(const QString &mode, const QString &value)
{
    const auto answer = registerAnswer(mode);
    // An unknown mode stops at the first test, so answerHeld() sees only valid answers; a false
    // from it ends in the same error.
    if (!answer || !m_distributor->answerHeld(*answer, value))
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no held registration to answer '%1'").arg(mode));
}

void ControlObject::SetUnregisterAnswer(const QString &mode)
{
    // Checked first because the comparison further down would silently take a misspelt mode for
    // "ignore".
    if (mode != QLatin1String("confirm") && mode != QLatin1String("ignore")) {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("unknown unregister answer '%1'").arg(mode));
        return;
    }
    m_distributor->setConfirmsUnregister(mode == QLatin1String("confirm"));
}

QVariantList ControlObject::Calls()
{
    return m_distributor->calls();
}

void ControlObject::ClearCalls()
{
    m_distributor->clearCalls();
}

uint ControlObject::CallConnector(const QString &service, const QString &interface, const QString &member,
                                  const QVariantList &arguments, bool expectReply)
{
    return m_caller->call(service, interface, member, arguments, expectReply);
}

uint ControlObject::CallConnectorRepeatedly(const QString &service, const QString &interface, const QString &member,
                                            const QVariantList &arguments, bool expectReply, uint times)
{
    return CallObjectRepeatedly(service, QStringLiteral("/org/unifiedpush/Connector"), interface, member, arguments,
                                expectReply, times);
}

uint ControlObject::CallObjectRepeatedly(const QString &service, const QString &path, const QString &interface,
                                         const QString &member, const QVariantList &arguments, bool expectReply,
                                         uint times)
{
    // Plain values can be marshalled again and again; the received
    // arguments can be read once.
    const QVariantList plain = Corvane::Testing::plainDBusValues(arguments);
    // Stays 0 when times is 0 or no reply is expected. Otherwise the numbers run on without a gap,
    // as the loop does not go back to the event loop in between: after call 4, three repeats get
    // 5, 6 and 7, and 5 is returned.
    uint first = 0;
    for (uint i = 0; i < times; ++i) {
        const uint number = m_caller->callObject(service, path, interface, member, plain, expectReply);
        if (i == 0)
            first = number;
    }
    return first;
}

QVariantList ControlObject::Replies()
{
    return m_caller->replies();
}

void ControlObject::ReleaseName()
{
    callBusDaemon(QStringLiteral("ReleaseName"), {m_busName}, released);
}

void ControlObject::AcquireName()
{
    // Without the flag the daemon could queue the request behind another owner. With it, a name
    // owned elsewhere is answered with 3, which is not primaryOwner, and the test gets the error
    // "RequestName answered 3".
    callBusDaemon(QStringLiteral("RequestName"), {m_busName, doNotQueue}, primaryOwner);
}

void ControlObject::Quit()
{
    // Queued, so that this method returns and its reply is sent before the event loop ends.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

void ControlObject::callBusDaemon(const QString &member, const QVariantList &arguments, uint expectedResult)
{
    // Stops Qt from replying by itself when the method returns; the handler below must then send
    // exactly one reply on each branch.
    setDelayedReply(true);
    // Copied now because message() is valid only while the D-Bus call is being handled, and the
    // handler runs after that.
    const QDBusMessage request = message();
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), member);
    call.setArguments(arguments);
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, request, member, expectedResult](QDBusPendingCallWatcher *finished) {
                const QDBusPendingReply<uint> reply = *finished;
                // A failed call carries no result to compare, so this test comes first and passes
                // the daemon's own error on.
                if (reply.isError())
                    m_connection.send(request.createErrorReply(reply.error()));
                else if (reply.value() != expectedResult)
                    m_connection.send(request.createErrorReply(
                        QDBusError::Failed, QStringLiteral("%1 answered %2").arg(member).arg(reply.value())));
                else
                    m_connection.send(request.createReply());
                finished->deleteLater();
            });
}
