// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane
import Corvane.SelfTest

ApplicationWindow {
    id: window
    required property QtObject support
    property string lastMessage: ""

    width: 640
    height: 400
    visible: true
    title: "Corvane QML example"

    PushRegistration {
        id: push
        serviceName: window.support.serviceName

        // At every start, whatever started first: it does nothing on a
        // registered connector and waits while there is no distributor.
        Component.onCompleted: register("Corvane QML example")
        onStateChanged: {
            if (state === PushRegistration.Registered && window.support.selfTest && !selfTest.running)
                selfTest.start()
        }
        onSubscriptionChanged: {
            if (subscription.endpoint)
                window.support.printSubscription(subscription)
        }
        onMessageReceived: (message, text) => {
            window.lastMessage = text !== "" ? text : "(" + message.byteLength + " bytes, not text)"
            if (window.support.screenshotPath !== "")
                screenshotTimer.start()
        }
    }

    // "Test push": where the chain behind this registration breaks, step by step.
    PushSelfTest {
        id: selfTest
        registration: push
        timeout: 15000
        onFinished: passed => {
            console.info("Push self-test " + (passed ? "passed" : "failed"))
            if (window.support.selfTest && window.support.screenshotPath !== "")
                screenshotTimer.start()
        }
    }

    readonly property var stepMarks: ["·", "…", "✓", "✗", "–"]
    readonly property var stepColours: ["gray", "gray", "green", "red", "gray"]

    // One frame after the message is shown, so that the picture holds it.
    Timer {
        id: screenshotTimer
        interval: 100
        onTriggered: page.grabToImage(result => {
            if (!result.saveToFile(window.support.screenshotPath))
                console.warn("Cannot save the screenshot to " + window.support.screenshotPath)
            Qt.quit()
        })
    }

    // What the user needs to hear about the distributor, if anything.
    readonly property string distributorHint: {
        if (Distributors.available.length === 0)
            return "No UnifiedPush distributor is installed: install one to receive push messages."
        if (Distributors.forced)
            return "Set by UNIFIEDPUSH_DISTRIBUTOR in the environment."
        if (Distributors.chosen !== "" && Distributors.available.indexOf(Distributors.chosen) < 0)
            return "The distributor you chose is not running: waiting for it, or choose another."
        if (Distributors.available.length > 1 && Distributors.chosen === "")
            return "Several distributors are installed; the first is used until you choose one."
        return ""
    }

    readonly property var stateNames: ["Unregistered", "Registering", "Registered", "No distributor", "Error"]

    Pane {
        id: page
        anchors.fill: parent
        padding: 24

        GridLayout {
            anchors.fill: parent
            columns: 2
            columnSpacing: 16
            rowSpacing: 12

            Label { text: "Service"; font.bold: true }
            Label { text: push.serviceName; Layout.fillWidth: true }

            Label { text: "State"; font.bold: true }
            // With a refusal, why (see docs/desktop-application.md's table of what to do per reason).
            Label {
                text: window.stateNames[push.state]
                      + (push.state === PushRegistration.Error && push.registrationFailureReason !== ""
                         ? ": " + push.registrationFailureReason : "")
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }

            // The user's choice of distributor, as a settings page would offer it.
            Label { text: "Distributor"; font.bold: true; Layout.alignment: Qt.AlignTop }
            ColumnLayout {
                spacing: 4
                Layout.fillWidth: true
                RowLayout {
                    visible: Distributors.available.length > 0
                    ComboBox {
                        id: distributorBox
                        model: Distributors.available
                        enabled: !Distributors.forced
                        displayText: currentIndex >= 0 ? Distributors.displayName(currentValue) : "Choose one"
                        delegate: ItemDelegate {
                            required property string modelData
                            text: Distributors.displayName(modelData)
                            width: distributorBox.width
                        }
                        currentIndex: Distributors.available.indexOf(Distributors.current)
                        onActivated: index => Distributors.select(Distributors.available[index])
                        Layout.fillWidth: true
                    }
                    // Android only: the system's default distributor, picked there.
                    Button {
                        visible: Qt.platform.os === "android"
                        text: "Default"
                        onClicked: Distributors.linkDefault()
                    }
                }
                Label {
                    text: window.distributorHint
                    visible: text !== ""
                    color: "gray"
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }

            Label { text: "Endpoint"; font.bold: true; Layout.alignment: Qt.AlignTop }
            Label {
                text: push.endpoint !== "" ? push.endpoint : "none yet"
                wrapMode: Text.WrapAnywhere
                Layout.fillWidth: true
            }

            Label { text: "Last message"; font.bold: true; Layout.alignment: Qt.AlignTop }
            Label {
                text: window.lastMessage !== "" ? window.lastMessage : "none yet"
                font.pixelSize: 20
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }

            Button {
                text: selfTest.running ? "Testing…" : "Test push"
                enabled: !selfTest.running
                onClicked: selfTest.start()
                Layout.alignment: Qt.AlignTop
            }
            ColumnLayout {
                spacing: 4
                Layout.fillWidth: true
                Repeater {
                    model: selfTest.steps
                    delegate: RowLayout {
                        required property var modelData
                        spacing: 8
                        Layout.fillWidth: true
                        Label {
                            text: window.stepMarks[modelData.state]
                            color: window.stepColours[modelData.state]
                            font.bold: true
                            Layout.preferredWidth: 16
                            Layout.alignment: Qt.AlignTop
                        }
                        Label {
                            text: modelData.title + (modelData.reason !== "" ? ": " + modelData.reason : "")
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }
                }
            }

            Item { Layout.fillHeight: true; Layout.columnSpan: 2 }
        }
    }
}
