// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "javaref.h"

#include <QString>

namespace Corvane::Testing {

// A new android.content.Context (a NamedContext) whose toString() is name, for
// handing to the library as the application context. qFatal on failure.
JavaGlobalRef createContext(const QString &name);

} // namespace Corvane::Testing
