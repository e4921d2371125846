// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

import QtQml
import Corvane

/*!
    One UnifiedPush registration, declared in QML: a Corvane::Connector for
    serviceName, made once the component is complete. serviceName is fixed
    from then on. state, endpoint, vapidPublicKey and vapidPublicKeyRequired
    are the connector's; publicKey and authSecret are its content-encryption
    keys as base64url without padding; subscription is
    {endpoint, keys: {p256dh, auth}} as a browser's PushSubscription.toJSON()
    gives it, or an empty object while there is no endpoint.
    registrationFailureReason is why the last registration failed, as
    Connector::registrationFailureReason() gives it ("" until one fails and
    again after a success); it is told before the state that goes with it.

    messageReceived(message, text): message is an ArrayBuffer with the bytes
    (decrypted when they were encrypted for these keys); text is the same bytes
    decoded as UTF-8, or an empty string when they are not valid UTF-8.
*/
PushRegistrationBase {
    //! Registers with the distributor, sending description with the request.
    function register(description) {
        registerClient(description)
    }
}
