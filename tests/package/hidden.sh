#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# hidden.sh PATH... -- COMMAND...: runs COMMAND in a private mount namespace
# in which each PATH is hidden, a directory under an empty tmpfs and a file
# under an empty file that cannot be run, so that the machine looks as if
# they were never installed; the rest of the machine is left as it is.
# Exits 77, which ctest takes as a skip, where no such namespace can be made.
set -eu
if ! unshare -m true 2>/dev/null; then
    echo "SKIP: no private mount namespace here (unshare -m needs root or user namespaces)"
    exit 77
fi
exec unshare -m --propagation private sh -c '
    set -eu
    empty=$(mktemp)
    chmod 0644 "$empty"
    while [ "$1" != "--" ]; do
        path=$(readlink -f "$1")
        if [ -d "$path" ]; then
            mount -t tmpfs -o size=64k,mode=0755 hidden "$path"
        elif [ -e "$path" ]; then
            mount --bind "$empty" "$path"
        fi
        shift
    done
    rm -f "$empty"   # the mounts keep it
    shift
    exec "$@"' hidden.sh "$@"
