#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# ThreadSanitizer over the tests whose natives are called from Java threads
# (tst_connector's nativesFromJavaThreads, tst_jvmharness's nativeThreads,
# tst_android's Java side, whose relay thread calls them for broadcasts that
# the simulated device's main thread received)
# and the D-Bus tests where calls come in on Qt DBus's own thread
# (tst_dbusincoming) or the distributor and the bus die under a stream of
# messages (tst_dbusfaults, whose applications are instrumented too and fail
# it with a report), in build-tsan. A data race in code that TSan can see
# fails the run. tst_contentencryption's concurrentDecryption has threads
# share one key material's decryptors.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVANE_TSAN_BUILD_DIR:-build-tsan}
tests=(tst_connector tst_jvmharness tst_android tst_contentencryption)
dbusTests=(tst_dbusincoming tst_dbusfaults)
# The sending library and the push self-test: Qt Network's own thread
# carries every request and answer.
networkTests=(tst_webpushsender tst_pushselftest)

cmake -C cmake/SanitizersThread.cmake -S . -B "$build" -G Ninja
cmake --build "$build" -j "$(nproc)" --target "${tests[@]}" "${dbusTests[@]}" "${networkTests[@]}"

# HotSpot, the JDK's native libraries (libjava, libjimage, which reads the
# JDK's own classes from its module image, libzip), zlib and Qt are not
# instrumented.
# TSan sees their calls to memset, memcpy, read, malloc and free, but not the
# locks and atomics that order those calls (the JVM's own, around its class
# loading from jars for one, and Qt's futex-based QMutex), so each would be
# a false race: interceptors called from these libraries are ignored, while
# the pthread synchronisation they use still counts; the same for libdbus
# and Qt DBus on the D-Bus road. The one race suppressed
# by frame is Qt's destruction of a posted call's slot object, which its
# event queue orders after the posting; the library hands the events
# themselves over under a lock of its own.
suppressions=$(cd "$build" && pwd)/tsan-suppressions.txt
cat > "$suppressions" <<'SUPPRESSIONS'
called_from_lib:libjvm.so
called_from_lib:libjava.so
called_from_lib:libjimage.so
called_from_lib:libzip.so
called_from_lib:libz.so.1
called_from_lib:libQt6Core.so.6
called_from_lib:libQt6Test.so.6
called_from_lib:libQt6DBus.so.6
called_from_lib:libdbus-1.so.3
race:QMetaCallEvent::~QMetaCallEvent
SUPPRESSIONS
# Qt Network is not instrumented either: its thread hands each answer's
# headers to the sender's thread in a queued call, which Qt's event queue
# orders; the list's destruction there is the one frame suppressed.
cat >> "$suppressions" <<'SUPPRESSIONS'
called_from_lib:libQt6Network.so.6
race:QtPrivate::QMetaTypeForType<QList<std::pair<QByteArray, QByteArray> > >::getDtor
SUPPRESSIONS

export TSAN_OPTIONS="suppressions=$suppressions:halt_on_error=0:second_deadlock_stack=1"
ctest --test-dir "$build" --output-on-failure -R "^($(IFS='|'; echo "${tests[*]}"))(_sdk33)?\$"

# The D-Bus tests' processes run Qt's own event dispatcher (QT_NO_GLIB):
# GLib's, uninstrumented, wakes another thread's event loop through an
# eventfd that TSan sees made on one thread and written on another, without
# the ordering Qt gives it. (The JVM tests keep GLib: its wakeups are what
# orders their posted events for TSan.) die_after_fork=0: they start their
# distributors and applications with QProcess from a process that already
# runs Qt DBus's thread; the child only sets its death signal and execs.
QT_NO_GLIB=1 TSAN_OPTIONS="$TSAN_OPTIONS:die_after_fork=0" \
    ctest --test-dir "$build" --output-on-failure -R "^($(IFS='|'; echo "${dbusTests[*]}"))\$"

# The network tests as the D-Bus ones: Qt's own event dispatcher, and the
# self-test's distributor started with QProcess.
QT_NO_GLIB=1 TSAN_OPTIONS="$TSAN_OPTIONS:die_after_fork=0" \
    ctest --test-dir "$build" --output-on-failure -R "^($(IFS='|'; echo "${networkTests[*]}"))\$"
