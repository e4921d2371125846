// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane Web Push
// library. It may change from version to version without notice.

#ifndef CORVANE_ENCRYPTIONPOOL_P_H
#define CORVANE_ENCRYPTIONPOOL_P_H

#include "webpushmessage.h"
#include "webpushsubscription.h"

#include <QtCore/QByteArray>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

QT_BEGIN_NAMESPACE
class QObject;
QT_END_NAMESPACE

namespace Corvane {

// Threads that encrypt messages for a sender. Jobs and bodies pass through
// a mutex of its own, so that each hand-over is ordered where a checker of
// threads can see it; the owner's thread is woken with one queued call of a
// method by name per batch of bodies (no functor is made on a worker) and
// takes them with takeBodies().
class EncryptionPool
{
public:
    // The invokable `method` of `context` is called, queued, when bodies wait.
    EncryptionPool(QObject *context, const char *method);
    // Waits for the encryptions under way; what is left undone is dropped.
    // The context must outlive it.
    ~EncryptionPool();

    void setThreadCount(int threads);
    void submit(quint64 id, const WebPushSubscription &subscription, const WebPushMessage &message);
    // The bodies done so far, by id; an empty body is a failed encryption.
    std::vector<std::pair<quint64, QByteArray>> takeBodies();

private:
    struct Job
    {
        quint64 id;
        WebPushSubscription subscription;
        WebPushMessage message;
    };

    void work(int index);

    QObject *m_context;
    const char *m_method;
    std::mutex m_mutex;
    std::condition_variable m_jobsWaiting;
    std::deque<Job> m_jobs;
    std::vector<std::pair<quint64, QByteArray>> m_bodies;
    std::vector<std::thread> m_threads;
    int m_threadCount = 0; // threads from this index on end when idle
    bool m_wakePosted = false;
    bool m_stopping = false;
};

} // namespace Corvane

#endif
