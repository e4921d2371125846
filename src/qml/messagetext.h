// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_QML_MESSAGETEXT_H
#define CORVANE_QML_MESSAGETEXT_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace Corvane {

// The message decoded as UTF-8 when all of it is valid UTF-8, an empty string
// otherwise: binary messages get no lossy text with replacement characters.
QString messageText(const QByteArray &message);

} // namespace Corvane

#endif
