// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_WEBPUSHTOOL_KEYCOMMAND_H
#define CORVANE_WEBPUSHTOOL_KEYCOMMAND_H

#include <QtCore/QStringList>

namespace Corvane::WebPushTool {

// generate-vapid-keys [--json] [--pem]: a fresh key pair on standard output.
int generateVapidKeys(const QStringList &arguments);

} // namespace Corvane::WebPushTool

#endif
