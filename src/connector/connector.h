// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_CONNECTOR_H
#define CORVANE_CONNECTOR_H

#include <Corvane/corvane_export.h>

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

namespace Corvane {

class ConnectorPrivate;

/*!
    \class Corvane::Connector
    \brief One UnifiedPush registration of an application, named by a service name.

    The connector finds the distributor the user selected, registers with it,
    keeps the push endpoint it reports, and delivers incoming push messages
    through messageReceived(), decrypted when they were encrypted for its
    content-encryption keys. Its registration and keys persist across restarts.

    \section connector-threads Threads
    Connectors live on the application's thread, the thread of the
    QCoreApplication: make, use and destroy them there. The distributor's
    answers may arrive on any thread (a Java thread, for instance); an answer
    that arrives on another thread is copied and queued to the application's
    thread, so signals are always emitted there, from the event loop. Answers
    that arrive on the application's thread are handled at once, and the
    signals are emitted before the call that brought them returns.

    \section connector-states States
    \image html connector-states.svg "The connector's states and the events that move it"

    state() starts as \c NoDistributor when no distributor is selected, and
    as \c Unregistered otherwise; a stored registration starts registering at
    once. registerClient() moves to \c Registering, and the distributor's
    answer to \c Registered (an endpoint) or \c Error (a refusal). An
    unregistration, asked for or the distributor's own, ends in
    \c Unregistered. At most one request is out with the distributor at a
    time; the others wait in order, and opposite requests that have not
    started cancel each other.
*/
class CORVANE_EXPORT Connector : public QObject
{
    Q_OBJECT
    //! The push endpoint URL to hand to the application server; empty until known.
    Q_PROPERTY(QString endpoint READ endpoint NOTIFY endpointChanged)
    //! The registration state.
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    //! The application server's VAPID public key, sent with every registration.
    Q_PROPERTY(QString vapidPublicKey READ vapidPublicKey WRITE setVapidPublicKey NOTIFY vapidPublicKeyChanged)
    //! Whether a registration waits until a VAPID public key is set.
    Q_PROPERTY(bool vapidPublicKeyRequired READ vapidPublicKeyRequired WRITE setVapidPublicKeyRequired NOTIFY vapidPublicKeyRequiredChanged)

public:
    //! The registration state of a connector.
    enum State {
        Unregistered,   //!< No registration is active.
        Registering,    //!< A registration was sent; no answer yet.
        Registered,     //!< The distributor reported an endpoint.
        NoDistributor,  //!< No distributor is selected on the device.
        Error           //!< The distributor reported that the registration failed.
    };
    Q_ENUM(State)

    /*! Constructs a connector for \a serviceName with the given \a parent. A
        connector with a stored registration starts registering again at once. */
    explicit Connector(const QString &serviceName, QObject *parent = nullptr);
    //! Destroys the connector; its stored state stays for the next run.
    ~Connector() override;

    //! The push endpoint URL; empty until one is restored or reported.
    QString endpoint() const;
    //! The registration state.
    State state() const;

    //! The application server's VAPID public key; empty until set or restored.
    QString vapidPublicKey() const;
    /*! Sets the VAPID public key. A new key on a registered connector makes it
        unregister and register again under the new key. */
    void setVapidPublicKey(const QString &vapidPublicKey);

    //! Whether a registration waits for a VAPID public key.
    bool vapidPublicKeyRequired() const;
    /*! Sets whether a registration waits for a VAPID public key: while
        \a required is true and no key is set, registerClient() waits. */
    void setVapidPublicKeyRequired(bool required);

    /*! Registers with the distributor, sending \a description with the
        request. Does nothing on a registered connector; waits while another
        request is out with the distributor or a required VAPID key is
        missing. The outcome arrives as a state change. */
    void registerClient(const QString &description);
    /*! Ends the registration with the distributor. The state becomes
        \c Unregistered, and the endpoint empty, when the distributor
        answers; the stored state goes with it. */
    void unregisterClient();

    /*! The 65-byte uncompressed P-256 public key that the application server
        encrypts messages for (the subscription's "p256dh"). Generated and stored
        on first use. */
    QByteArray contentEncryptionPublicKey() const;
    //! The 16-byte authentication secret (the subscription's "auth"), as above.
    QByteArray contentEncryptionAuthSecret() const;

    /*! Why the last registration failed, as the distributor said it:
        \c "INTERNAL_ERROR" (try again later; also when the distributor did
        not answer in time), \c "NETWORK" (try again once the device is
        online), \c "ACTION_REQUIRED" (the user must act in the distributor
        app, for instance because a limit of registrations is reached),
        \c "VAPID_REQUIRED" (set a VAPID public key, then register again),
        \c "INVALID_VAPID_KEY" (Android: the key set is no P-256 public key in
        87 characters of base64url, so no request was sent), or the
        distributor's own text. Empty until a registration fails, and
        again once one succeeds. */
    QString registrationFailureReason() const;
    /*! The subscription to hand to the application server, as the compact
        JSON of a browser's PushSubscription.toJSON():
        \c {{"endpoint":…,"keys":{"auth":…,"p256dh":…}}}, the keys in
        base64url without padding. Web Push senders take it as it is; it is
        the same JSON the QML type PushRegistration gives as \c subscription.
        Empty while there is no endpoint. Generates the keys on first use,
        as contentEncryptionPublicKey() does. */
    QByteArray subscriptionJson() const;

    /*! Deletes the stored state of this connector. Nothing in memory changes;
        the next write stores it again. */
    void removeState();

    /*! Sets how long a connector waits for the distributor to answer a
        registration or an unregistration, on every road, in milliseconds
        (default 25000). A registration that is not answered in time fails
        with \c "INTERNAL_ERROR"; an unregistration ends without the
        distributor's confirmation. Values of 0 or less are ignored. */
    static void setDistributorTimeout(int milliseconds);
    //! How long a connector waits for the distributor's answer, in milliseconds.
    static int distributorTimeout();

Q_SIGNALS:
    /*! A push message for this connector arrived; \a msg carries
        - the plaintext, when the message decrypts with this connector's
          content-encryption keys (RFC 8291, "aes128gcm"): an empty array for
          a valid message with empty content;
        - the body as received, when it is not shaped as an "aes128gcm"
          message, or the connector has no key material yet (an application
          server that does not encrypt).

        An "aes128gcm"-shaped message that fails to decrypt emits no signal:
        it is dropped with one warning on the logging category. In every
        case a message that carries a message id is acknowledged to the
        distributor, after this signal. Message contents are never logged. */
    void messageReceived(const QByteArray &msg);
    //! The endpoint changed; empty when the registration ended.
    void endpointChanged(const QString &endpoint);
    //! The registration state changed to \a state.
    void stateChanged(Corvane::Connector::State state);
    //! The VAPID public key changed.
    void vapidPublicKeyChanged();
    //! Whether a VAPID public key is required changed.
    void vapidPublicKeyRequiredChanged();

private:
    ConnectorPrivate *d;

    Q_DISABLE_COPY(Connector)
};

} // namespace Corvane

#endif
