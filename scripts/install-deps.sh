#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# Installs, from Debian's archive, whatever of the build and test tools is
# missing. Needs root or sudo; installs nothing that is already there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libssl-dev
    qt6-declarative-dev qml6-module-qttest qml6-module-qtquick qml6-module-qtquick-controls
    qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-templates
    qml6-module-qtqml-workerscript qt6-qpa-plugins   # the QML module, its tests and example
    qml6-module-qtqml qt6-declarative-dev-tools qt6-base-dev-tools   # the module's import, qmllint, qtpaths6
    qml6-module-qtqml-models      # "import QtQml" without Qt Quick, as the self-test's QML test does
    default-jdk-headless          # javac and libjvm; also gives CMake's FindJNI its default-java
    clang libclang-rt-14-dev      # libFuzzer and the sanitizer runtimes
    libbenchmark-dev
    dbus-daemon                   # the private session bus of each D-Bus test
    libsqlite3-dev                # the loopback distributor's store
    libcurl4-openssl-dev          # the Web Push sender's HTTP client (HTTP/2 through libnghttp2)
    doxygen graphviz reuse lintian dpkg-dev fakeroot   # reference docs, licence check, Debian packages
    abigail-tools                 # abidw and abidiff: the libraries' ABI against its baselines
    aapt android-framework-res    # the Android manifests, checked against the platform's attributes
    maven                         # fetches the real Android framework jars for the test command's checks
    proguard-cli                  # the AAR's keep rules, checked by shrinking its classes with them
    man-db groff-base             # the tools' manual pages, checked for warnings
)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
        || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
