// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "endpointpolicy_p.h"

#include <QtNetwork/QHostAddress>

namespace Corvane::EndpointPolicy {

bool isLoopback(const QUrl &url)
{
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    // Only an address written as one: a name could resolve anywhere.
    return address.setAddress(host) && address.isLoopback();
}

QString refusal(const QUrl &url, bool plainHttpAllowed)
{
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https"))
        return {};
    if (scheme != QLatin1String("http"))
        return QStringLiteral("the endpoint is not an http or https URL");
    if (plainHttpAllowed || isLoopback(url))
        return {};
    return QStringLiteral("plain HTTP goes only to loopback addresses unless it is allowed "
                          "(WebPushSender::setPlainHttpAllowed)");
}

} // namespace Corvane::EndpointPolicy
