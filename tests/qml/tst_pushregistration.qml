// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

import QtQml
import QtTest
import Corvane
import CorvaneTesting

// PushRegistration on the road its test program gives it (Control.road):
// every value it shows is checked against the getters of the C++ Connector
// inside it. On the D-Bus road the distributor's answers arrive through the
// event loop, so whatever follows from one is waited for.
TestCase {
    id: testCase
    name: "PushRegistration"

    // In the form both roads hand over unchanged (the JNI road rewrites "/UP?").
    readonly property string answeredEndpoint: "https://push.example/message?t=1"
    readonly property string shownEndpoint: answeredEndpoint
    readonly property int answerTimeout: 10000

    Component {
        id: registrationComponent
        PushRegistration {
            serviceName: "chat"
            // Bindings see only what the notify signals announce.
            property int boundState: state
            property string boundEndpoint: endpoint
            property string boundPublicKey: publicKey
            property var boundSubscription: subscription
            property string boundReason: registrationFailureReason
            // What a handler of the state finds bound to the reason.
            property string reasonSeenWithState: ""
            onStateChanged: reasonSeenWithState = boundReason
        }
    }

    // Calls made while the object is still being created, before its connector exists.
    Component {
        id: earlyCallsComponent
        PushRegistration {
            serviceName: "chat"
            property bool early: {
                register("too early")
                unregister()
                removeState()
                return true
            }
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    function init() {
        Control.reset()
        failOnWarning(/./)
    }

    function cleanup() {
        compare(Control.takeRoadWarnings(), "")
    }

    function create(properties) {
        const registration = createTemporaryObject(registrationComponent, testCase, properties || {})
        verify(registration)
        return registration
    }

    function spy(target, signalName) {
        const result = createTemporaryObject(spyComponent, testCase, {target: target, signalName: signalName})
        verify(result.valid)
        return result
    }

    // The register and unregister calls, once there are count of them.
    function registrationsWhenThere(count) {
        tryVerify(() => Control.registrations().length >= count, answerTimeout,
                  "the distributor got " + count + " register or unregister calls")
        compare(Control.registrations().length, count)
        return Control.registrations()
    }

    // Registers and answers with an endpoint for the token that went out.
    function registered(properties) {
        const registration = create(properties)
        registration.register("Chat messages")
        registrationsWhenThere(1)
        const token = Control.lastToken()
        verify(token.length > 0)
        Control.newEndpoint(token, answeredEndpoint)
        tryCompare(registration, "state", PushRegistration.Registered, answerTimeout)
        return {registration: registration, token: token}
    }

    // Pushes plaintext and returns what messageReceived gave, once it came.
    function pushed(r, plaintext) {
        const received = []
        r.registration.messageReceived.connect((message, text) => received.push({message: message, text: text}))
        Control.push(r.token, r.registration, plaintext)
        tryCompare(received, "length", 1, answerTimeout)
        return received[0]
    }

    function escaped(text) {
        return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")
    }

    // A warning from qmlWarning(): the object's location, then the exact text.
    function expectQmlWarning(text) {
        ignoreWarning(new RegExp("^.+:\\d+:\\d+: QML PushRegistration: " + escaped(text) + "$"))
    }

    function test_declare_data() {
        return [
            {tag: "distributor there", noDistributor: false, serviceName: "chat",
             state: PushRegistration.Unregistered, warning: "",
             jvmCalls: ['selectDistributor(null)', '<init>("org.example.distributor", null)']},
            {tag: "no distributor", noDistributor: true, serviceName: "chat",
             state: PushRegistration.NoDistributor, warning: "No UnifiedPush distributor found.",
             jvmCalls: ['selectDistributor(null)']},
            // As the C++ class: a warning, and nothing asked of the distributor.
            {tag: "empty serviceName", noDistributor: false, serviceName: "",
             state: PushRegistration.Unregistered, warning: "empty D-Bus service name!", jvmCalls: []},
        ]
    }

    function test_declare(data) {
        if (data.noDistributor) {
            if (Control.road !== "jvm")
                skip("the test distributor stays on the bus for the whole run")
            Control.setSelected("")
        }
        if (data.warning)
            ignoreWarning(data.warning)
        const registration = create({serviceName: data.serviceName})
        compare(registration.serviceName, data.serviceName)
        compare(registration.state, data.state)
        const connector = Control.connectorOf(registration)
        compare(connector.state, data.state)
        compare(registration.endpoint, "")
        compare(connector.endpoint, "")
        compare(JSON.stringify(registration.subscription), "{}")
        compare(registration.vapidPublicKey, "")
        compare(registration.vapidPublicKeyRequired, false)
        compare(Control.registrations(), [])
        if (Control.road === "jvm")
            compare(Control.calls(), data.jvmCalls)
    }

    function test_register_data() {
        return [
            {tag: "no VAPID key", properties: {}, vapid: ""},
            {tag: "VAPID key declared", properties: {vapidPublicKey: "BVapidKey"}, vapid: "BVapidKey"},
            {tag: "VAPID key declared and required",
             properties: {vapidPublicKey: "BVapidKey", vapidPublicKeyRequired: true}, vapid: "BVapidKey"},
        ]
    }

    function test_register(data) {
        const registration = create(data.properties)
        compare(registration.vapidPublicKey, data.vapid)
        compare(Control.connectorOf(registration).vapidPublicKey, data.vapid)
        const stateSpy = spy(registration, "stateChanged")
        const endpointSpy = spy(registration, "endpointChanged")
        const subscriptionSpy = spy(registration, "subscriptionChanged")

        registration.register("Chat messages")
        compare(registration.state, PushRegistration.Registering)
        compare(registration.boundState, PushRegistration.Registering)
        const calls = registrationsWhenThere(1)
        const token = Control.lastToken()
        compare(calls, ['register("' + token + '", "Chat messages", "' + data.vapid + '")'])

        Control.newEndpoint(token, answeredEndpoint)
        tryCompare(registration, "state", PushRegistration.Registered, answerTimeout)
        compare(Control.connectorOf(registration).state, PushRegistration.Registered)
        compare(registration.endpoint, shownEndpoint)
        compare(registration.boundEndpoint, shownEndpoint)
        compare(Control.connectorOf(registration).endpoint, shownEndpoint)
        compare(stateSpy.count, 2)
        compare(endpointSpy.count, 1)
        compare(subscriptionSpy.count, 1)
        compare(registration.boundSubscription.endpoint, shownEndpoint)
    }

    function test_registrationFailed() {
        Control.failRegistrations("refused")
        const registration = create()
        compare(registration.registrationFailureReason, "")
        const reasonSpy = spy(registration, "registrationFailureReasonChanged")
        registration.register("Chat messages")
        tryCompare(registration, "state", PushRegistration.Error, answerTimeout)
        compare(registration.boundState, PushRegistration.Error)
        compare(Control.connectorOf(registration).state, PushRegistration.Error)
        compare(registration.endpoint, "")
        compare(registration.registrationFailureReason, "refused")
        compare(Control.connectorOf(registration).registrationFailureReason, "refused")
        compare(registration.boundReason, "refused")
        compare(registration.reasonSeenWithState, "refused")
        compare(reasonSpy.count, 1)

        // Another reason the next time; the same one told once.
        Control.failRegistrations("VAPID_REQUIRED")
        registration.register("Chat messages")
        tryCompare(registration, "boundReason", "VAPID_REQUIRED", answerTimeout)
        compare(registration.state, PushRegistration.Error)
        compare(reasonSpy.count, 2)

        // A success clears it.
        Control.acceptRegistrations()
        registration.register("Chat messages")
        registrationsWhenThere(3)
        Control.newEndpoint(Control.lastToken(), answeredEndpoint)
        tryCompare(registration, "state", PushRegistration.Registered, answerTimeout)
        compare(registration.registrationFailureReason, "")
        compare(registration.boundReason, "")
        compare(Control.connectorOf(registration).registrationFailureReason, "")
        compare(reasonSpy.count, 3)
    }

    function test_callsBeforeComplete() {
        expectQmlWarning("register() before the component is complete is ignored")
        expectQmlWarning("unregister() before the component is complete is ignored")
        expectQmlWarning("removeState() before the component is complete is ignored")
        const registration = createTemporaryObject(earlyCallsComponent, testCase)
        verify(registration)
        compare(registration.state, PushRegistration.Unregistered)
        compare(Control.registrations(), [])
    }

    // Held back until a key is known, as Connector does, then sent with it.
    function test_registerWaitsForRequiredKey() {
        const registration = create({vapidPublicKeyRequired: true})
        compare(Control.connectorOf(registration).vapidPublicKeyRequired, true)
        registration.register("Chat messages")
        compare(registration.state, PushRegistration.Unregistered)
        registration.vapidPublicKey = "BLateKey"
        compare(registration.state, PushRegistration.Registering)
        // The first call to arrive is the one with the key: none went out before.
        compare(registrationsWhenThere(1), ['register("' + Control.lastToken() + '", "Chat messages", "BLateKey")'])
    }

    function test_subscription() {
        const r = registered().registration
        const connector = Control.connectorOf(r)
        const subscription = r.subscription
        compare(Object.keys(subscription).sort(), ["endpoint", "keys"])
        compare(Object.keys(subscription.keys).sort(), ["auth", "p256dh"])
        compare(subscription.endpoint, connector.endpoint)
        compare(subscription.keys.p256dh, r.publicKey)
        compare(subscription.keys.auth, r.authSecret)
        // 65 and 16 bytes as base64url without padding.
        compare(r.publicKey.length, 87)
        compare(r.authSecret.length, 22)
        compare(Control.base64UrlToHex(r.publicKey), connector.publicKeyHex)
        compare(Control.base64UrlToHex(r.authSecret), connector.authSecretHex)
        compare(connector.publicKeyHex.length, 130)
        compare(connector.authSecretHex.length, 32)
        compare(r.boundPublicKey, r.publicKey)
        // What a Web Push sender is handed: plain JSON with those values.
        compare(JSON.parse(JSON.stringify(subscription)),
                {endpoint: shownEndpoint, keys: {p256dh: r.publicKey, auth: r.authSecret}})
    }

    function test_message_data() {
        return [
            {tag: "text", bytes: Control.utf8("Hello, push!"), text: "Hello, push!"},
            {tag: "text beyond ASCII", bytes: Control.utf8("Grüße ✓ 🚀"), text: "Grüße ✓ 🚀"},
            {tag: "NUL inside", bytes: new Uint8Array([0x61, 0x00, 0x62]).buffer, text: "a\u0000b"},
            {tag: "byte order mark kept", bytes: new Uint8Array([0xef, 0xbb, 0xbf, 0x61]).buffer, text: "\ufeffa"},
            {tag: "binary", bytes: new Uint8Array([0xff, 0x00, 0x02, 0x80]).buffer, text: ""},
            {tag: "sequence cut off at the end", bytes: new Uint8Array([0x61, 0xe2, 0x82]).buffer, text: ""},
            {tag: "overlong NUL", bytes: new Uint8Array([0xc0, 0x80]).buffer, text: ""},
            {tag: "surrogate half", bytes: new Uint8Array([0xed, 0xa0, 0x80]).buffer, text: ""},
        ]
    }

    function test_message(data) {
        const received = pushed(registered(), data.bytes)
        verify(received.message instanceof ArrayBuffer)
        compare(received.message.byteLength, data.bytes.byteLength)
        compare(Control.hex(received.message), Control.hex(data.bytes))
        compare(received.text, data.text)
    }

    function test_unregister() {
        const r = registered()
        const subscriptionSpy = spy(r.registration, "subscriptionChanged")
        r.registration.unregister()
        compare(registrationsWhenThere(2).slice(-1), ['unregister("' + r.token + '")'])
        Control.unregistered(r.token)
        tryCompare(r.registration, "state", PushRegistration.Unregistered, answerTimeout)
        compare(r.registration.endpoint, "")
        compare(r.registration.boundEndpoint, "")
        compare(Control.connectorOf(r.registration).endpoint, "")
        compare(JSON.stringify(r.registration.subscription), "{}")
        compare(subscriptionSpy.count, 1)
    }

    // A new registration under the same name restores the stored one and
    // shows it at once, through its notify signals; removeState() forgets it.
    function test_restoreAndRemoveState() {
        const first = registered().registration
        const publicKey = first.publicKey
        first.destroy()
        wait(0)

        const restored = create()
        compare(restored.state, PushRegistration.Registering)
        compare(restored.boundState, PushRegistration.Registering)
        compare(restored.endpoint, shownEndpoint)
        compare(restored.boundEndpoint, shownEndpoint)
        compare(restored.boundSubscription.endpoint, shownEndpoint)
        compare(restored.publicKey, publicKey)
        restored.removeState()
        restored.destroy()
        wait(0)

        const fresh = create()
        compare(fresh.state, PushRegistration.Unregistered)
        compare(fresh.endpoint, "")
        verify(fresh.publicKey !== publicKey)
    }

    // The singleton is the process's Corvane::Distributors.
    function test_distributors() {
        const seen = Control.distributors()
        compare(Distributors.available, seen.available)
        compare(Distributors.current, seen.current)
        compare(Distributors.chosen, seen.chosen)
        compare(Distributors.forced, seen.forced)
        if (Control.road === "dbus") {
            // The test distributor is on the bus, and in use.
            verify(Distributors.available.indexOf(Distributors.current) >= 0)
            verify(Distributors.displayName(Distributors.current).length > 0)
        }
        compare(Distributors.displayName("org.example.not.there"), "")
    }

    function test_serviceNameIsFixed_data() {
        return [
            {tag: "another name", name: "other"},
            {tag: "empty", name: ""},
        ]
    }

    function test_serviceNameIsFixed(data) {
        const r = registered()
        const nameSpy = spy(r.registration, "serviceNameChanged")
        expectQmlWarning('serviceName cannot change once the component is complete; it stays "chat"')
        r.registration.serviceName = data.name
        compare(r.registration.serviceName, "chat")
        compare(nameSpy.count, 0)
        // The same name again is no change and no warning.
        r.registration.serviceName = "chat"
        compare(nameSpy.count, 0)
        // The connector is still the first one, registered under the first token.
        compare(Control.connectorOf(r.registration).state, PushRegistration.Registered)
        compare(pushed(r, Control.utf8("still here")).text, "still here")
    }
}
