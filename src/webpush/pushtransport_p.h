// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane Web Push
// library. It may change from version to version without notice.

#ifndef CORVANE_PUSHTRANSPORT_P_H
#define CORVANE_PUSHTRANSPORT_P_H

#include "curlptr_p.h"
#include "pushtransfer_p.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Corvane {

// The sender's HTTP client: libcurl's multi interface driven by the Qt event
// loop of the sender's thread. HTTP/1.1 connections are kept and HTTP/2 (TLS
// with ALPN) carries many streams on one; connections and messages in
// flight are bounded per push service, and messages beyond wait here, in
// the order they were sent.
class PushTransport : public QObject
{
    Q_OBJECT

public:
    struct Tls
    {
        QByteArray extraCaPem; // trusted beside the system's CAs
        QByteArray certificatePem;
        QByteArray keyPem;
        bool verifyPeer = true;
    };

    PushTransport();
    ~PushTransport() override;

    // Takes the transfer; it goes out once ready and a slot of its service
    // is free. Returns its id, for takeBody().
    quint64 enqueue(std::unique_ptr<PushTransfer> transfer);
    // The body of the transfer with this id, encrypted elsewhere; empty when
    // that failed (the reply is refused with failure). Dropped when the
    // transfer is gone.
    void takeBody(quint64 id, QByteArray body, const QString &failure);
    // Called, queued by name, when an encryption pool has bodies for
    // takeBody(); it runs onBodiesReady.
    Q_INVOKABLE void bodiesReady();
    std::function<void()> onBodiesReady;
    // The reply gave up: the transfer ends without a word to it.
    void cancel(PushTransfer *transfer);

    // The header lines as libcurl takes them, shared among messages that
    // send the same ones (a push service's JWT, TTL and urgency repeat).
    std::shared_ptr<const CurlSlistPtr> headerList(const QByteArray &lines);

    int maxConnectionsPerService() const { return m_maxConnections; }
    void setMaxConnectionsPerService(int connections);
    int maxInFlightPerService() const { return m_maxInFlight; }
    // Raised, it lets the messages that now have a slot go at once.
    void setMaxInFlightPerService(int messages);
    int queuedCount() const { return m_queued; }
    Tls tls;
    QByteArray proxy; // empty: none, whatever the environment says

Q_SIGNALS:
    void queuedCountChanged();

private:
    struct Service
    {
        std::deque<PushTransfer *> queue;
        int inFlight = 0;
    };
    struct SocketWatch;

    static int onSocket(CURL *easy, curl_socket_t socket, int what, void *transport, void *watch);
    static int onTimer(CURLM *multi, long milliseconds, void *transport);
    void act(curl_socket_t socket, int events);
    void collect();
    void pump(const QByteArray &service);
    void post(PushTransfer *transfer);
    void complete(PushTransfer *transfer, CURLcode code);
    void release(PushTransfer *transfer);
    void setQueued(int queued);

    CurlMultiPtr m_multi;
    QTimer m_timer;
    QHash<QByteArray, Service> m_services;
    std::unordered_map<PushTransfer *, std::unique_ptr<PushTransfer>> m_transfers;
    QHash<quint64, PushTransfer *> m_preparing; // waiting for their body, by id
    quint64 m_lastId = 0;
    std::vector<CurlEasyPtr> m_idleHandles;
    QHash<QByteArray, std::shared_ptr<const CurlSlistPtr>> m_headerLists;
    QHash<curl_socket_t, SocketWatch *> m_watches;
    int m_maxConnections = 8;
    int m_maxInFlight = 100;
    int m_queued = 0;
};

} // namespace Corvane

#endif
