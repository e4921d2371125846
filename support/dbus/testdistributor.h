// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_TESTDISTRIBUTOR_H
#define CORVANE_TESTDISTRIBUTOR_H

#include <QtCore/QObject>
#include <QtCore/QProcess>
#include <QtCore/QVariantList>

namespace Corvane::Testing {

// Starts the test distributor program (tests/dbus/testdistributor) on the
// session bus and drives it: it is a separate process, so its calls come from
// a connection of its own. The control calls wait for the program's answer,
// which it gives at once; they return false (or an empty list, or 0) with
// errorString() when the program is gone.
class TestDistributor : public QObject
{
    Q_OBJECT

public:
    enum class ConnectorInterface { Connector1, Connector2 };
    enum class RegisterAnswer { Succeed, Accept, Fail, Refuse, Error, Never };

    struct Options
    {
        QString name; // owns org.unifiedpush.Distributor.<name>
        QString busName; // or this name, when set: a process that is not a distributor
        bool distributor1Only = false; // an old distributor
        QString unknownInterfaceError; // its answer to Distributor2 then; UnknownInterface when empty
    };

    struct Call
    {
        QString sender; // unique name
        QString path;
        QString interface;
        QString member;
        QString signature;
        QVariantList arguments; // plain values (see plainDBusValue)

        // The first argument as a dictionary, for the a{sv} calls.
        QVariantMap dictionary() const { return arguments.value(0).toMap(); }
    };

    struct Reply
    {
        uint call = 0; // as callConnector() returned it
        QString errorName; // empty for a method return
        QString errorMessage;
        QVariantList arguments;
    };

    explicit TestDistributor(const QString &program, QObject *parent = nullptr);
    ~TestDistributor() override;

    // Starts the program and waits until it owns its name.
    bool start(const Options &options);
    bool start(const QString &name) { return start(Options{name, {}, false, {}}); }
    // Ends the program and waits for it; its name goes with it.
    void stop();
    // For fault tests: SIGKILL now.
    void kill();
    bool isRunning() const;

    QString busName() const { return m_busName; }
    QString uniqueName() const { return m_uniqueName; }
    QString errorString() const { return m_error; }

    // value: the endpoint for Succeed ("{token}" in it becomes the token), the
    // reason for Fail and Refuse, the D-Bus error name for Error.
    bool setRegisterAnswer(RegisterAnswer answer, const QString &value = {});
    // Answers the oldest registration that the Never answer held, as answer
    // and value say (Never itself is not an answer).
    bool answerHeld(RegisterAnswer answer, const QString &value = {});
    // Whether Unregister is answered with the connector's Unregistered (the default).
    bool setConfirmsUnregister(bool confirms);
    bool releaseName();
    bool acquireName();

    QList<Call> calls();
    bool clearCalls();

    // A call to service's /org/unifiedpush/Connector with these arguments as
    // they are (any member, any types); returns its number for replies(), 0
    // when it could not be sent or expectReply is false.
    uint callConnector(const QString &service, const QString &interface, const QString &member,
                       const QVariantList &arguments, bool expectReply = true);
    // The same call `times` times, sent by the program in one burst; returns
    // the first call's number.
    uint callConnectorRepeatedly(const QString &service, const QString &interface, const QString &member,
                                 const QVariantList &arguments, uint times, bool expectReply = true);
    // The same on another object path of the application.
    uint callObjectRepeatedly(const QString &service, const QString &path, const QString &interface,
                              const QString &member, const QVariantList &arguments, uint times,
                              bool expectReply = true);
    uint newEndpoint(ConnectorInterface interface, const QString &service, const QString &token,
                     const QString &endpoint);
    uint unregistered(ConnectorInterface interface, const QString &service, const QString &token);
    // Connector1 has no id argument to leave out: an empty id is sent as "".
    uint message(ConnectorInterface interface, const QString &service, const QString &token,
                 const QByteArray &message, const QString &id = {});
    // The same message `times` times, in one burst.
    uint messages(ConnectorInterface interface, const QString &service, const QString &token,
                  const QByteArray &message, const QString &id, uint times);

    // The replies to callConnector() calls so far, in the order they came.
    QList<Reply> replies();
    // The reply to that call once it came, else a Reply with call 0.
    Reply reply(uint call);

    static QString interfaceName(ConnectorInterface interface);
    // The arguments of a Message call on that interface.
    static QVariantList messageArguments(ConnectorInterface interface, const QString &token, const QByteArray &message,
                                         const QString &id);

private:
    QVariantList control(const QString &member, const QVariantList &arguments);
    // The list of dictionaries Calls or Replies answers.
    QList<QVariantMap> controlRecords(const QString &member);

    QProcess m_process;
    QString m_busName;
    QString m_uniqueName;
    QString m_error;
};

} // namespace Corvane::Testing

#endif
