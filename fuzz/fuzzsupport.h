// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Shared by the fuzz targets: a private configuration directory and a quiet,
// but watchful, Qt message handler.

#ifndef CORVANE_FUZZSUPPORT_H
#define CORVANE_FUZZSUPPORT_H

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstddef>
#include <cstdint>

namespace Corvane::Fuzzing {

// Once per process, before anything reads the environment: HOME and
// XDG_CONFIG_HOME point at a fresh temporary directory (removed at exit),
// QStandardPaths is in test mode, the library's debug lines are enabled (their
// code is fuzzed too) and every Qt message is swallowed, except that a fatal
// message or a message holding a watched secret aborts the process.
void initialize();

// The directory the library's state files go to.
QString configDirectory();

// Text that must never reach a log line (key material, message contents).
// Cleared with clearSecrets(); the watch covers raw, hex and base64 forms.
void watchSecret(const QByteArray &secret);
void clearSecrets();

// A failed invariant: prints what and where, then aborts, so that libFuzzer
// keeps the input as a crash.
[[noreturn]] void fail(const char *what, const char *file, int line);

QByteArray fromHex(const char *hex);

} // namespace Corvane::Fuzzing

#define FUZZ_CHECK(condition) \
    do { \
        if (!(condition)) \
            ::Corvane::Fuzzing::fail(#condition, __FILE__, __LINE__); \
    } while (false)

#endif
