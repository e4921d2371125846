// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "pushtransport_p.h"

#include "logging_p.h"
#include "webpushreply_p.h"

#include <QtCore/QPointer>
#include <QtCore/QSocketNotifier>

#include <algorithm>
#include <cstring>

namespace Corvane {

namespace {

void initCurlOnce()
{
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    Q_UNUSED(init);
}

// libcurl posts a request again when a kept HTTP/1.1 connection closes
// without an answer, or an HTTP/2 stream ends without one, after the request
// went out: the service may have taken the message, so a second attempt is
// stopped before it is sent. A connection libcurl finds dead before it sends
// is no attempt: it takes another one.
int beforeRequest(void *user, char *, char *, int, int)
{
    auto *transfer = static_cast<PushTransfer *>(user);
    return transfer->attempts++ == 0 ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

size_t takeAnswerHead(char *data, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<PushTransfer *>(user);
    const size_t length = size * count;
    if (!transfer->countAnswer(qsizetype(length)))
        return 0;
    transfer->takeHeadLine(QByteArrayView(data, qsizetype(length)));
    return length;
}

size_t takeAnswerBody(char *data, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<PushTransfer *>(user);
    const size_t length = size * count;
    if (!transfer->countAnswer(qsizetype(length)))
        return 0;
    const qsizetype room = PushTransfer::keptBodyBytes - transfer->keptBody.size();
    if (room > 0)
        transfer->keptBody.append(data, std::min(room, qsizetype(length)));
    return length;
}

} // namespace

// The two notifiers of one socket libcurl watches.
// Kept per descriptor number while the transport lives: libcurl stops
// watching a kept connection's socket between messages and watches it again
// for the next, and a descriptor closed and reused by a new socket is the
// same number to the event loop. They start disabled.
struct PushTransport::SocketWatch
{
    SocketWatch(curl_socket_t socket, PushTransport *transport)
        : read(QSocketNotifier::Read)
        , write(QSocketNotifier::Write)
    {
        read.setSocket(socket);
        write.setSocket(socket);
        QObject::connect(&read, &QSocketNotifier::activated, transport,
                         [transport, socket] { transport->act(socket, CURL_CSELECT_IN); });
        QObject::connect(&write, &QSocketNotifier::activated, transport,
                         [transport, socket] { transport->act(socket, CURL_CSELECT_OUT); });
    }
    QSocketNotifier read;
    QSocketNotifier write;
};

PushTransport::PushTransport()
{
    initCurlOnce();
    m_multi.reset(curl_multi_init());
    Q_ASSERT(m_multi);
    curl_multi_setopt(m_multi.get(), CURLMOPT_SOCKETFUNCTION, &PushTransport::onSocket);
    curl_multi_setopt(m_multi.get(), CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi.get(), CURLMOPT_TIMERFUNCTION, &PushTransport::onTimer);
    curl_multi_setopt(m_multi.get(), CURLMOPT_TIMERDATA, this);
    curl_multi_setopt(m_multi.get(), CURLMOPT_PIPELINING, long(CURLPIPE_MULTIPLEX));
    curl_multi_setopt(m_multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, long(m_maxConnections));
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

PushTransport::~PushTransport()
{
    for (auto &[pointer, transfer] : m_transfers) {
        if (transfer->easy)
            curl_multi_remove_handle(m_multi.get(), transfer->easy);
        curl_easy_cleanup(transfer->easy);
        transfer->easy = nullptr;
    }
    m_transfers.clear();
    // The multi handle goes first, while the sockets' watches live.
    m_multi.reset();
    qDeleteAll(m_watches);
}

void PushTransport::setMaxConnectionsPerService(int connections)
{
    m_maxConnections = qMax(1, connections);
    curl_multi_setopt(m_multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, long(m_maxConnections));
}

void PushTransport::setMaxInFlightPerService(int messages)
{
    m_maxInFlight = qMax(1, messages);
    const QList<QByteArray> services = m_services.keys();
    for (const QByteArray &service : services)
        pump(service);
}

std::shared_ptr<const CurlSlistPtr> PushTransport::headerList(const QByteArray &lines)
{
    auto &list = m_headerLists[lines];
    if (!list) {
        // Bounded: topics or many push services may make every set new.
        if (m_headerLists.size() > 256) {
            m_headerLists.clear();
            return headerList(lines);
        }
        curl_slist *made = nullptr;
        for (const QByteArray &line : lines.split('\n')) {
            if (!line.isEmpty())
                made = curl_slist_append(made, line.constData());
        }
        list = std::make_shared<const CurlSlistPtr>(made);
    }
    return list;
}

quint64 PushTransport::enqueue(std::unique_ptr<PushTransfer> owned)
{
    PushTransfer *transfer = owned.get();
    transfer->id = ++m_lastId;
    m_transfers.emplace(transfer, std::move(owned));
    if (!transfer->ready)
        m_preparing.insert(transfer->id, transfer);
    m_services[transfer->service].queue.push_back(transfer);
    setQueued(m_queued + 1);
    const quint64 id = transfer->id;
    pump(transfer->service);
    return id;
}

void PushTransport::bodiesReady()
{
    if (onBodiesReady)
        onBodiesReady();
}

void PushTransport::takeBody(quint64 id, QByteArray body, const QString &failure)
{
    PushTransfer *transfer = m_preparing.take(id);
    if (!transfer)
        return;
    if (body.isEmpty()) {
        WebPushReplyPrivate *reply = transfer->reply;
        const QByteArray service = transfer->service;
        transfer->reply = nullptr;
        release(transfer);
        QPointer<PushTransport> alive(this);
        if (reply) {
            reply->transfer = nullptr;
            reply->finish(WebPushReply::InvalidRequest, failure);
        }
        if (alive)
            pump(service);
        return;
    }
    transfer->body = std::move(body);
    transfer->ready = true;
    pump(transfer->service);
}

void PushTransport::cancel(PushTransfer *transfer)
{
    if (m_transfers.count(transfer) == 0)
        return;
    transfer->reply = nullptr;
    const QByteArray service = transfer->service;
    release(transfer);
    pump(service);
}

void PushTransport::pump(const QByteArray &name)
{
    // A reply's finished() may send again; that send goes into the queue and
    // is posted when the loop below or the next pump gets to it.
    const auto found = m_services.find(name);
    if (found == m_services.end())
        return;
    for (auto at = found; at != m_services.end(); at = m_services.find(name)) {
        // Looked up again each time: queuedCountChanged() may send, and a new
        // service moves the others.
        Service &service = *at;
        if (service.queue.empty() && service.inFlight == 0) {
            m_services.erase(at);
            return;
        }
        if (service.queue.empty() || service.inFlight >= m_maxInFlight || !service.queue.front()->ready)
            return;
        PushTransfer *transfer = service.queue.front();
        service.queue.pop_front();
        ++service.inFlight;
        post(transfer);
        setQueued(m_queued - 1);
    }
}

void PushTransport::post(PushTransfer *transfer)
{
    CurlEasyPtr easy;
    if (!m_idleHandles.empty()) {
        easy = std::move(m_idleHandles.back());
        m_idleHandles.pop_back();
        curl_easy_reset(easy.get());
    } else {
        easy.reset(curl_easy_init());
    }
    CURL *handle = easy.release();
    transfer->easy = handle;
    const qint64 remaining = transfer->deadline.remainingTime();
    curl_easy_setopt(handle, CURLOPT_PRIVATE, transfer);
    curl_easy_setopt(handle, CURLOPT_URL, transfer->url.constData());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
    // Over TLS, wait for the first connection's ALPN: if it says HTTP/2, it
    // carries them all. Plain HTTP is HTTP/1.1, where waiting would queue
    // every message behind one connection.
    if (transfer->url.startsWith("https:"))
        curl_easy_setopt(handle, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // Not copied: the transfer holds the body until libcurl is done with it.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(transfer->body.size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, transfer->body.constData());
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, &beforeRequest);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &takeAnswerHead);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &takeAnswerBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, transfer);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, transfer->headers->get());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, transfer->curlError.data());
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, long(std::max<qint64>(1, remaining)));
    // An empty proxy also keeps libcurl from taking one from the environment.
    curl_easy_setopt(handle, CURLOPT_PROXY, proxy.constData());
    // A proxy elsewhere cannot reach this machine's own endpoints.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1");
    if (!tls.verifyPeer) {
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    // Copied: a later setSslConfiguration() replaces these while a transfer
    // may still make its connection.
    if (!tls.extraCaPem.isEmpty()) {
        curl_blob blob{tls.extraCaPem.data(), size_t(tls.extraCaPem.size()), CURL_BLOB_COPY};
        curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
    }
    if (!tls.certificatePem.isEmpty() && !tls.keyPem.isEmpty()) {
        curl_blob certificate{tls.certificatePem.data(), size_t(tls.certificatePem.size()), CURL_BLOB_COPY};
        curl_blob key{tls.keyPem.data(), size_t(tls.keyPem.size()), CURL_BLOB_COPY};
        curl_easy_setopt(handle, CURLOPT_SSLCERT_BLOB, &certificate);
        curl_easy_setopt(handle, CURLOPT_SSLCERTTYPE, "PEM");
        curl_easy_setopt(handle, CURLOPT_SSLKEY_BLOB, &key);
        curl_easy_setopt(handle, CURLOPT_SSLKEYTYPE, "PEM");
    }
    // One that waited its whole time in the queue times out at once, from
    // the event loop like every other end.
    const CURLMcode added = curl_multi_add_handle(m_multi.get(), handle);
    Q_ASSERT(added == CURLM_OK);
    Q_UNUSED(added);
}

void PushTransport::act(curl_socket_t socket, int events)
{
    int running = 0;
    curl_multi_socket_action(m_multi.get(), socket, events, &running);
    collect();
}

void PushTransport::collect()
{
    // complete() tells the reply, whose finished() may delete the sender and
    // with it this transport.
    QPointer<PushTransport> alive(this);
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(m_multi.get(), &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        PushTransfer *transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        const CURLcode code = message->data.result;
        complete(transfer, code);
        if (!alive)
            return;
    }
}

void PushTransport::complete(PushTransfer *transfer, CURLcode code)
{
    curl_off_t uploaded = 0;
    if (transfer->easy)
        curl_easy_getinfo(transfer->easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    QString networkError;
    if (code == CURLE_OPERATION_TIMEDOUT && !transfer->headComplete) {
        networkError = QStringLiteral("the push service did not answer within %1 ms")
                               .arg(transfer->timeout);
    } else if (code == CURLE_ABORTED_BY_CALLBACK && transfer->attempts > 1) {
        networkError = QStringLiteral("the connection ended without an answer after the message went out; "
                                      "not sent again, as the push service may have taken it");
    } else if (code != CURLE_OK && !(code == CURLE_OPERATION_TIMEDOUT && transfer->headComplete)) {
        const char *detail = transfer->curlError[0] ? transfer->curlError.data() : curl_easy_strerror(code);
        networkError = QString::fromUtf8(detail).trimmed();
    }
    WebPushReplyPrivate *reply = transfer->reply;
    const QByteArray service = transfer->service;
    // The transfer stays whole for the reply; it is released right after.
    std::unique_ptr<PushTransfer> owned = std::move(m_transfers[transfer]);
    m_transfers.erase(transfer);
    if (transfer->easy) {
        curl_multi_remove_handle(m_multi.get(), transfer->easy);
        m_idleHandles.emplace_back(transfer->easy);
        transfer->easy = nullptr;
    }
    const auto found = m_services.find(service);
    if (found != m_services.end())
        --found->inFlight;
    QPointer<PushTransport> alive(this);
    if (reply)
        reply->transferEnded(*transfer, networkError, qint64(uploaded));
    if (alive)
        pump(service);
}

void PushTransport::release(PushTransfer *transfer)
{
    const auto found = m_services.find(transfer->service);
    if (transfer->easy) {
        curl_multi_remove_handle(m_multi.get(), transfer->easy);
        m_idleHandles.emplace_back(transfer->easy);
        transfer->easy = nullptr;
        if (found != m_services.end())
            --found->inFlight;
    } else if (found != m_services.end()) {
        auto &queue = found->queue;
        const auto at = std::find(queue.begin(), queue.end(), transfer);
        if (at != queue.end()) {
            queue.erase(at);
            setQueued(m_queued - 1);
        }
    }
    m_preparing.remove(transfer->id);
    m_transfers.erase(transfer);
}

void PushTransport::setQueued(int queued)
{
    if (queued == m_queued)
        return;
    m_queued = queued;
    Q_EMIT queuedCountChanged();
}

int PushTransport::onSocket(CURL *, curl_socket_t socket, int what, void *user, void *)
{
    auto *transport = static_cast<PushTransport *>(user);
    if (what == CURL_POLL_REMOVE && !transport->m_watches.contains(socket))
        return 0;
    SocketWatch *&watch = transport->m_watches[socket];
    if (!watch)
        watch = new SocketWatch(socket, transport);
    // Each change of a notifier costs the event loop a wake-up: only changes are made.
    const bool in = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool out = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    if (watch->read.isEnabled() != in)
        watch->read.setEnabled(in);
    if (watch->write.isEnabled() != out)
        watch->write.setEnabled(out);
    return 0;
}

int PushTransport::onTimer(CURLM *, long milliseconds, void *user)
{
    auto *transport = static_cast<PushTransport *>(user);
    if (milliseconds < 0)
        transport->m_timer.stop();
    else
        transport->m_timer.start(int(std::min<long>(milliseconds, 24L * 3600 * 1000)));
    return 0;
}

} // namespace Corvane
