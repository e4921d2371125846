// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_PLAINDBUSVALUE_H
#define CORVANE_PLAINDBUSVALUE_H

#include <QtCore/QVariant>

namespace Corvane::Testing {

// A received D-Bus value as plain Qt values that outlive the message and can
// be compared and sent again: dictionaries with string keys become
// QVariantMap, other dictionaries a QVariantList of [key, value] lists, arrays
// and structures QVariantList, "ay" QByteArray, variants their content; basic
// values stay as they are.
QVariant plainDBusValue(const QVariant &value);
QVariantList plainDBusValues(const QVariantList &values);

} // namespace Corvane::Testing

#endif
