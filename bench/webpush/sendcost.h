// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANEBENCH_SENDCOST_H
#define CORVANEBENCH_SENDCOST_H

namespace CorvaneBench {

struct CostOptions
{
    int rounds = 5;
    int messages = 10000;  // per flight of ours
    int npmMessages = 1000; // per flight of npm web-push, which is slower
    int inFlight = 64;
    int threads = 4; // of the sender that encrypts on worker threads
};

// In interleaved rounds: the sender process's CPU (getrusage) per delivered
// message over HTTP/1.1 with kept connections (the loopback push server) and
// over HTTP/2 with TLS (Node's http2 module), against the CPU of preparing a
// message; and the rate over TLS to that Node endpoint against npm
// web-push's sendNotification() at the same number in flight. Prints the
// medians, ratios and latency percentiles; false when a run failed.
bool measureSendCost(const CostOptions &options);

} // namespace CorvaneBench

#endif
