// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANEDEMO_DEMO_H
#define CORVANEDEMO_DEMO_H

#include <Corvane/connector.h>
#include <Corvane/pushselftest.h>
#include <Corvane/webpushsender.h>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <memory>

namespace CorvaneDemo {

struct Options
{
    enum Mode { Send, Listen, Unregister, SelfTest };

    QString service;
    QString vapidPublicKey; // empty: none
    QString message;
    Mode mode = Send;
    bool dbus = false; // the desktop road, instead of the in-process Java side
    bool listDistributors = false;
    QString distributor; // to select first; empty: the one in use
};

// Drives one Connector through what the demo was asked to do and ends the
// event loop with the exit code: 0 when done, 1 on the first failure, which
// it reports in one line on stderr.
class Demo : public QObject
{
    Q_OBJECT

public:
    explicit Demo(const Options &options, QObject *parent = nullptr);
    ~Demo() override;

    // Called once the event loop runs, so that a failure can end it.
    void start();
    // SIGINT or SIGTERM: the normal end of --listen, a failure otherwise.
    void interrupt();

private:
    enum class Phase { Registration, Unregistration, Delivery, Listening, SelfTest, Done };

    QString awaited() const;
    void stateChanged(Corvane::Connector::State state);
    void registered();
    void sendMessage();
    void runSelfTest();
    void messageReceived(const QByteArray &message);
    void finishWhenSent();
    void finish();
    void fail(const QString &reason);

    Options m_options;
    std::unique_ptr<Corvane::Connector> m_connector;
    // The demo's own message goes out as an application server's would.
    Corvane::WebPushSender m_sender;
    std::unique_ptr<Corvane::PushSelfTest> m_selfTest;
    // The one deadline for everything the program waits for; in --listen mode
    // only for the registration.
    QTimer m_deadline;
    Phase m_phase = Phase::Registration;
    int m_registrationsToSkip = 0;
    bool m_accepted = false;
    bool m_received = false;

    Q_DISABLE_COPY(Demo)
};

} // namespace CorvaneDemo

#endif
