// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane Web Push
// library. It may change from version to version without notice.

#ifndef CORVANE_ENDPOINTPOLICY_P_H
#define CORVANE_ENDPOINTPOLICY_P_H

#include <QtCore/QString>
#include <QtCore/QUrl>

namespace Corvane::EndpointPolicy {

// Whether the URL's host is a loopback address written as one (127.0.0.0/8,
// ::1) or the name "localhost" (RFC 6761 §6.3).
bool isLoopback(const QUrl &url);
// Why a message must not go to the endpoint, or empty when it may: HTTPS
// always, plain HTTP to loopback hosts, and beyond them only when allowed.
QString refusal(const QUrl &url, bool plainHttpAllowed);

} // namespace Corvane::EndpointPolicy

#endif
