// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// A property PushRegistration lacks: qmllint must name it, which it can
// only do once it has resolved the type.
import QtQml
import Corvane

QtObject {
    property PushRegistration push: PushRegistration { serviceName: "chat" }
    property string shown: push.endpointz
}
