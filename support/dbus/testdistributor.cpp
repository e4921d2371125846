// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "testdistributor.h"

#include "plaindbusvalue.h"
#include "testdistributorcontrol.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace Corvane::Testing {

namespace {

// Generous: under the sanitizers a process takes a while to start.
constexpr int startTimeoutMs = 20000;
// Limits one blocking control call, including those that ask for many repetitions; on expiry the
// reply is an error and control() fails.
constexpr int controlTimeoutMs = 10000;

// Translates the enum to the words sent over the control interface. There is no default label, so
// a compiler can warn about an enumerator left out; Never leaves the switch and shares the final
// return.
QString answerMode(TestDistributor::RegisterAnswer answer)
{
    switch (answer) {
    case TestDistributor::RegisterAnswer::Succeed:
        return QStringLiteral("succeed");
    case TestDistributor::RegisterAnswer::Accept:
        return QStringLiteral("accept");
    case TestDistributor::RegisterAnswer::Fail:
        return QStringLiteral("fail");
    case TestDistributor::RegisterAnswer::Refuse:
        return QStringLiteral("refuse");
    case TestDistributor::RegisterAnswer::Error:
        return QStringLiteral("error");
    case TestDistributor::RegisterAnswer::Never:
        break;
    }
    return QStringLiteral("never");
}

} // namespace

TestDistributor::TestDistributor(const QString &program, QObject *parent)
    : QObject(parent)
{
    m_process.setProgram(program);
    // Standard output stays a pipe of this object, because start() reads the ready line from it.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that crashes takes its distributors with it.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

TestDistributor::~TestDistributor()
{
    stop();
}

// Starts the process and blocks until it has printed its ready line with its unique bus name. On
// failure m_error holds the reason and no process is left running, except when one was already
// running before the call.
bool TestDistributor::start(const Options &options)
{
    if (isRunning()) {
        m_error = QStringLiteral("the test distributor %1 is already running").arg(m_busName);
        return false;
    }
    QStringList arguments;
    // A full bus name takes precedence, and options.name is then not used at all.
    if (!options.busName.isEmpty())
        arguments << QStringLiteral("--bus-name") << options.busName;
    else
        arguments << options.name;
    if (options.distributor1Only)
        arguments << QStringLiteral("--distributor1-only");
    if (!options.unknownInterfaceError.isEmpty())
        arguments << QStringLiteral("--unknown-interface-error") << options.unknownInterfaceError;
    m_process.setArguments(arguments);
    // Works out the same choice for this side: the name "one" gives
    // "org.unifiedpush.Distributor.one", while a full bus name is taken unchanged. The control
    // calls do not use it.
    m_busName = options.busName.isEmpty() ? QStringLiteral("org.unifiedpush.Distributor.") + options.name
                                          : options.busName;
    // Cleared so that a failed start does not leave the unique name of the previous process
    // behind.
    m_uniqueName.clear();

    m_process.start();
    if (!m_process.waitForStarted(startTimeoutMs)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(m_process.program(), m_process.errorString());
        return false;
    }
    // The space belongs to the prefix: it rejects a longer first word and makes the remainder
    // begin exactly at the unique name.
    const QByteArray ready = QByteArray(DistributorControl::readyLine) + ' ';
    QDeadlineTimer deadline(startTimeoutMs);
    // Waits for a whole line, since a read may bring just part of one. A complete line that is
    // already buffered is accepted before the process state is looked at.
    while (!m_process.canReadLine()) {
        if (m_process.state() != QProcess::Running || deadline.hasExpired()
            || !m_process.waitForReadyRead(int(deadline.remainingTime()))) {
            m_error = QStringLiteral("the test distributor %1 did not come up (exit code %2)")
                          .arg(m_busName)
                          .arg(m_process.exitCode());
            // Ends a process that is up but silent, so that start() can be called again; m_error
            // is kept, as kill() does not touch it.
            kill();
            return false;
        }
    }
    const QByteArray line = m_process.readLine().trimmed();
    if (!line.startsWith(ready)) {
        m_error = QStringLiteral("the test distributor said '%1'").arg(QString::fromUtf8(line));
        kill();
        return false;
    }
    // If the rest of the line is ":1.7", that becomes the destination of the control calls.
    m_uniqueName = QString::fromUtf8(line.mid(ready.size()));
    return true;
}

// Asks with SIGTERM first and turns to SIGKILL when the process is still there after
// startTimeoutMs. Does nothing when it is not running, so the destructor can call it at any time.
void TestDistributor::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(startTimeoutMs))
        kill();
}

// SIGKILL gives the process no chance to clean up. The wait makes isRunning() false on return,
// unless it times out.
void TestDistributor::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(startTimeoutMs);
}

bool TestDistributor::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

// Makes one blocking call and sets m_error for it: empty after success, the D-Bus error otherwise.
// The wrappers below that return bool rely on this. A failure returns one invalid value, which
// callers convert to 0 or an empty list; a successful call without results returns an empty list.
QVariantList TestDistributor::control(const QString &member, const QVariantList &arguments)
{
    // The unique name is known only after start() has succeeded, so control calls have to wait for
    // that.
    QDBusMessage call = QDBusMessage::createMethodCall(m_uniqueName, QString::fromLatin1(DistributorControl::path),
                                                       QString::fromLatin1(DistributorControl::interfaceName), member);
    call.setArguments(arguments);
    // QDBus::Block runs no event loop while it waits, so calls to objects in this thread are
    // delivered only after control() has returned and events are processed.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, controlTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        m_error = QStringLiteral("%1 on the test distributor %2: %3 %4")
                      .arg(member, m_busName, reply.errorName(), reply.errorMessage());
        return {QVariant()};
    }
    m_error.clear();
    // Containers may arrive as QDBusArgument; converting them here lets callers use toList() and
    // toMap() directly.
    return plainDBusValues(reply.arguments());
}

// Expects an array of dictionaries with string keys as the first result. A failed call also gives
// an empty list, and only m_error tells it from having no records.
QList<QVariantMap> TestDistributor::controlRecords(const QString &member)
{
    QList<QVariantMap> records;
    const QVariantList list = control(member, {}).value(0).toList();
    for (const QVariant &record : list)
        records.append(record.toMap());
    return records;
}

// The control calls go to the unique name, so that they reach this process
// also while it does not own its name.
bool TestDistributor::setRegisterAnswer(RegisterAnswer answer, const QString &value)
{
    // The reply carries nothing that is used here, so success is read from m_error. `value` is
    // sent along with whichever answer is chosen.
    control(QStringLiteral("SetRegisterAnswer"), {answerMode(answer), value});
    return m_error.isEmpty();
}

bool TestDistributor::answerHeld(RegisterAnswer answer, const QString &value)
{
    // Takes the same mode words and value as SetRegisterAnswer.
    control(QStringLiteral("AnswerHeld"), {answerMode(answer), value});
    return m_error.isEmpty();
}

bool TestDistributor::setConfirmsUnregister(bool confirms)
{
    control(QStringLiteral("SetUnregisterAnswer"), {confirms ? QStringLiteral("confirm") : QStringLiteral("ignore")});
    return m_error.isEmpty();
}

bool TestDistributor::releaseName()
{
    control(QStringLiteral("ReleaseName"), {});
    return m_error.isEmpty();
}

bool TestDistributor::acquireName()
{
    control(QStringLiteral("AcquireName"), {});
    return m_error.isEmpty();
}

QList<TestDistributor::Call> TestDistributor::calls()
{
    QList<Call> calls;
    // The values must follow the order of Call's fields, as this is aggregate initialization. A
    // key missing from the record gives an empty value, not an error.
    for (const QVariantMap &map : controlRecords(QStringLiteral("Calls")))
        calls.append(Call{map.value(QStringLiteral("sender")).toString(), map.value(QStringLiteral("path")).toString(),
                          map.value(QStringLiteral("interface")).toString(),
                          map.value(QStringLiteral("member")).toString(),
                          map.value(QStringLiteral("signature")).toString(),
                          map.value(QStringLiteral("arguments")).toList()});
    return calls;
}

bool TestDistributor::clearCalls()
{
    control(QStringLiteral("ClearCalls"), {});
    return m_error.isEmpty();
}

uint TestDistributor::callConnector(const QString &service, const QString &interface, const QString &member,
                                    const QVariantList &arguments, bool expectReply)
{
    // The connector's arguments travel as one nested list, apart from the four that direct the
    // call. The result is the first value of the reply, or 0 when the control call failed.
    return control(QStringLiteral("CallConnector"), {service, interface, member, QVariant(arguments), expectReply})
        .value(0)
        .toUInt();
}

uint TestDistributor::newEndpoint(ConnectorInterface interface, const QString &service, const QString &token,
                                  const QString &endpoint)
{
    // Connector2 takes a single dictionary and Connector1 takes positional strings. The outer list
    // therefore has one element in the first case and two in the second.
    const QVariantList arguments = interface == ConnectorInterface::Connector2
        ? QVariantList{QVariantMap{{QStringLiteral("token"), token}, {QStringLiteral("endpoint"), endpoint}}}
        : QVariantList{token, endpoint};
    return callConnector(service, interfaceName(interface), QStringLiteral("NewEndpoint"), arguments);
}

uint TestDistributor::unregistered(ConnectorInterface interface, const QString &service, const QString &token)
{
    // Both forms have one argument here, but of different types: a dictionary holding the token,
    // or the token itself.
    const QVariantList arguments = interface == ConnectorInterface::Connector2
        ? QVariantList{QVariantMap{{QStringLiteral("token"), token}}}
        : QVariantList{token};
    return callConnector(service, interfaceName(interface), QStringLiteral("Unregistered"), arguments);
}

// Shared by message() and messages(), so that single and repeated messages have the same form. The
// QByteArray travels as "ay".
QVariantList TestDistributor::messageArguments(ConnectorInterface interface, const QString &token,
                                               const QByteArray &message, const QString &id)
{
    // Positional arguments cannot be left out, so an empty id is still sent as an empty string.
    if (interface == ConnectorInterface::Connector1)
        return {token, message, id};
    QVariantMap map{{QStringLiteral("token"), token}, {QStringLiteral("message"), message}};
    // In the dictionary an empty id is left out altogether, so the receiver sees no "id" key.
    if (!id.isEmpty())
        map.insert(QStringLiteral("id"), id);
    return {map};
}

uint TestDistributor::message(ConnectorInterface interface, const QString &service, const QString &token,
                              const QByteArray &message, const QString &id)
{
    return callConnector(service, interfaceName(interface), QStringLiteral("Message"),
                         messageArguments(interface, token, message, id));
}

uint TestDistributor::callConnectorRepeatedly(const QString &service, const QString &interface, const QString &member,
                                              const QVariantList &arguments, uint times, bool expectReply)
{
    // On the wire `times` comes last, after expectReply, the reverse of this function's own
    // parameters. Keep that order when changing either side.
    return control(QStringLiteral("CallConnectorRepeatedly"),
                   {service, interface, member, QVariant(arguments), expectReply, times})
        .value(0)
        .toUInt();
}

// Like callConnectorRepeatedly(), but the caller names the object path too. The path is sent as an
// ordinary string, not as a D-Bus object path.
uint TestDistributor::callObjectRepeatedly(const QString &service, const QString &path, const QString &interface,
                                           const QString &member, const QVariantList &arguments, uint times,
                                           bool expectReply)
{
    return control(QStringLiteral("CallObjectRepeatedly"),
                   {service, path, interface, member, QVariant(arguments), expectReply, times})
        .value(0)
        .toUInt();
}

uint TestDistributor::messages(ConnectorInterface interface, const QString &service, const QString &token,
                               const QByteArray &message, const QString &id, uint times)
{
    // One control call covers all the repetitions, and they share the same token, content and id.
    return callConnectorRepeatedly(service, interfaceName(interface), QStringLiteral("Message"),
                                   messageArguments(interface, token, message, id), times);
}

QList<TestDistributor::Reply> TestDistributor::replies()
{
    QList<Reply> replies;
    // As in calls(), the order of the values has to match the fields of Reply.
    for (const QVariantMap &map : controlRecords(QStringLiteral("Replies")))
        replies.append(Reply{map.value(QStringLiteral("call")).toUInt(), map.value(QStringLiteral("error")).toString(),
                             map.value(QStringLiteral("errorMessage")).toString(),
                             map.value(QStringLiteral("arguments")).toList()});
    return replies;
}

// Fetches the whole list again on each use, at the cost of one blocking call, and returns the
// first entry with this number. A default Reply means that there is none so far, or that the
// control call failed.
TestDistributor::Reply TestDistributor::reply(uint call)
{
    const QList<Reply> all = replies();
    for (const Reply &candidate : all) {
        if (candidate.call == call)
            return candidate;
    }
    return {};
}

QString TestDistributor::interfaceName(ConnectorInterface interface)
{
    return interface == ConnectorInterface::Connector2 ? QStringLiteral("org.unifiedpush.Connector2")
                                                       : QStringLiteral("org.unifiedpush.Connector1");
}

} // namespace Corvane::Testing
