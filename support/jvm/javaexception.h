#pragma once

#include <jni.h>

#include <QString>

namespace Corvane::Testing {

// Clears a pending Java exception and returns its toString() text; a null
// QString when none was pending.
QString takeJavaException(JNIEnv *env);

} // namespace Corvane::Testing
