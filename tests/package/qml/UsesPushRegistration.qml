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
    property string why: push.registrationFailureReason

    property PushRegistration push: PushRegistration {
        serviceName: "chat"
        vapidPublicKey: ""
        Component.onCompleted: register("Chat messages")
        onEndpointChanged: console.log(endpoint, publicKey, authSecret)
        onRegistrationFailureReasonChanged: console.log(registrationFailureReason)
        onMessageReceived: (message, text) => console.log(message.byteLength, text)
    }

    // The distributor choice, as a settings page offers it.
    property string distributorName: Distributors.displayName(Distributors.current)
    property bool chooseNow: Distributors.available.length > 1 && Distributors.chosen === "" && !Distributors.forced
    property Connections choice: Connections {
        target: Distributors
        function onAvailableChanged() { Distributors.refresh() }
        function onCurrentChanged() { console.log(Distributors.current) }
    }

    function choose(id) {
        return Distributors.select(id) || Distributors.linkDefault()
    }

    function stop() {
        push.unregister()
        push.removeState()
    }
}
