// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane Web Push
// library. It may change from version to version without notice.

#ifndef CORVANE_WEBPUSH_LOGGING_P_H
#define CORVANE_WEBPUSH_LOGGING_P_H

#include <QtCore/QLoggingCategory>

namespace Corvane {

// "org.quarn.corvane.webpush": never endpoints (capability URLs), keys or payloads.
Q_DECLARE_LOGGING_CATEGORY(lcWebPush)

} // namespace Corvane

#endif
