// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_LOGGING_P_H
#define CORVANE_LOGGING_P_H

#include <QtCore/QLoggingCategory>

namespace Corvane {

// "org.quarn.corvane.client": debug lines are off unless logging rules enable them.
Q_DECLARE_LOGGING_CATEGORY(logCategory)

// Qt's "default" category, named for the few warnings that belong there: the
// OpenSSL error strings of a key that does not load and of a failed key
// agreement.
inline const QLoggingCategory &defaultCategory()
{
    return *QLoggingCategory::defaultCategory();
}

} // namespace Corvane

#endif
