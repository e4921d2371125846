// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// What an application writes with the module: qmllint must resolve every
// type, property, enum value, signal and handler here.
import QtQml
import Corvane

QtObject {
    id: root

    property string shown: push.state === PushRegistration.Registered ? push.endpoint : ""
    property var subscription: push.subscription
    property bool needsKey: push.vapidPublicKeyRequired

    property PushRegistration push: PushRegistration {
        serviceName: "chat"
        vapidPublicKey: ""
        Component.onCompleted: if (state === PushRegistration.Unregistered) register("Chat messages")
        onEndpointChanged: console.log(endpoint, publicKey, authSecret)
        onMessageReceived: (message, text) => console.log(message.byteLength, text)
    }

    function stop() {
        push.unregister()
        push.removeState()
    }
}
