// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "encryptionpool_p.h"

#include "webpushsender_p.h"

#include <QtCore/QMetaObject>

namespace Corvane {

// Encrypts messages on worker threads and hands the bodies back to the context's thread. A job
// goes from submit() through the queue to a worker, which encrypts it and stores the body; the
// first body since the last takeBodies() posts the queued call, and later ones join that batch.
// One mutex guards the queue, the bodies and the flags, but not the thread list. Jobs wait until
// setThreadCount() has started a thread, and bodies come in the order they finish.
EncryptionPool::EncryptionPool(QObject *context, const char *method)
    : m_context(context)
    , m_method(method)
{
}

EncryptionPool::~EncryptionPool()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_jobs.clear();
    }
    m_jobsWaiting.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

void EncryptionPool::setThreadCount(int threads)
{
    // The threads there are end after their job; the jobs waiting stay for
    // the new ones.
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Zero puts every worker's index out of range, so each returns at its next check.
        m_threadCount = 0;
    }
    m_jobsWaiting.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
    m_threads.clear();
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Set before the threads start, since a worker that still saw zero would return at once.
        m_threadCount = threads;
    }
    for (int index = 0; index < threads; ++index)
        m_threads.emplace_back([this, index] { work(index); });
}

void EncryptionPool::submit(quint64 id, const WebPushSubscription &subscription, const WebPushMessage &message)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back({id, subscription, message});
    }
    m_jobsWaiting.notify_one();
}

std::vector<std::pair<quint64, QByteArray>> EncryptionPool::takeBodies()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared under the lock that empties m_bodies, so the next body posts a new call.
    m_wakePosted = false;
    return std::exchange(m_bodies, {});
}

void EncryptionPool::work(int index)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_jobsWaiting.wait(lock, [&] { return m_stopping || index >= m_threadCount || !m_jobs.empty(); });
        if (m_stopping || index >= m_threadCount)
            return;
        quint64 id = 0;
        QByteArray body;
        {
            const Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            id = job.id;
            body = WebPushSenderPrivate::encryptBody(job.subscription, job.message);
        }
        lock.lock();
        m_bodies.emplace_back(id, std::move(body));
        // The context outlives the pool, which joins its threads first.
        if (!std::exchange(m_wakePosted, true))
            QMetaObject::invokeMethod(m_context, m_method, Qt::QueuedConnection);
    }
}

} // namespace Corvane
