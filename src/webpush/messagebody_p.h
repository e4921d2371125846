// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane Web Push library.

#ifndef CORVANE_MESSAGEBODY_P_H
#define CORVANE_MESSAGEBODY_P_H

#include "webpushmessage.h"

#include <QtCore/QString>

namespace Corvane::MessageBody {

// Why the message cannot go to a subscription without keys: a payload or
// padding, which only the encryption could carry; empty when it is the
// empty push such a subscription takes.
QString refusalWithoutKeys(const WebPushMessage &message);

} // namespace Corvane::MessageBody

#endif
