// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// The checks of incoming D-Bus calls (readConnector2Call, readConnector1Call)
// on arbitrary arguments: the input is read as a member name and a list of
// entries, each a key and a value of any type the bus can carry (strings,
// URLs, byte arrays, numbers, nested dictionaries, lists and variants,
// values around the protocol's limits). The same entries are offered as
// Connector2's dictionary and as Connector1's positional arguments. A call
// that is taken must hold what the protocol allows and exactly what came;
// a refusal must say why without repeating the contents.

#include "callarguments_p.h"
#include "fuzzsupport.h"
#include "protocolrules_p.h"

#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusSignature>
#include <QtDBus/QDBusVariant>

#include <cstddef>
#include <cstdint>

using namespace Corvane::DBus;
using namespace Corvane::Fuzzing;
namespace ProtocolRules = Corvane::ProtocolRules;

namespace {

constexpr int maxDepth = 3;
constexpr int maxEntries = 8;
// Longer than any refusal's fixed text, so that finding one in a refusal
// means it was copied there.
constexpr qsizetype contentsWatchLength = 50;

class Reader
{
public:
    Reader(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    uint8_t byte() { return m_position < m_size ? m_data[m_position++] : 0; }
    // One byte for short lengths; 255 announces two more, for the limits.
    int length()
    {
        const int first = byte();
        return first < 255 ? first : (byte() << 8 | byte());
    }
    QByteArray bytes(int count)
    {
        const size_t available = m_size - m_position;
        const size_t taken = qMin(size_t(count), available);
        QByteArray result(reinterpret_cast<const char *>(m_data + m_position), qsizetype(taken));
        m_position += taken;
        return result;
    }
    quint32 number() { return quint32(byte()) << 24 | quint32(byte()) << 16 | quint32(byte()) << 8 | byte(); }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_position = 0;
};

QString text(Reader &in)
{
    return QString::fromUtf8(in.bytes(in.length()));
}

QVariant value(Reader &in, int depth);

QVariantMap dictionary(Reader &in, int depth)
{
    QVariantMap map;
    const int count = in.byte() % maxEntries;
    for (int i = 0; i < count; ++i)
        map.insert(text(in), value(in, depth + 1));
    return map;
}

QVariant value(Reader &in, int depth)
{
    const int kind = in.byte() % (depth < maxDepth ? 16 : 12);
    switch (kind) {
    case 0:
        return text(in);
    case 1:
        return QString(QStringLiteral("https://") + text(in));
    case 2:
        return QString(QStringLiteral("http://") + text(in));
    case 3:
        return in.bytes(in.length());
    case 4: { // a long run of one byte: messages around 4096 bytes
        const int size = in.length();
        return QByteArray(size, char(in.byte()));
    }
    case 5: { // a long URL or token: around 1000 and 100 bytes
        const bool url = in.byte() & 1;
        const int size = in.length();
        return QString((url ? QStringLiteral("https://push.example.org/") : QString()) + QString(size, QLatin1Char('e')));
    }
    case 6:
        return qint32(in.number());
    case 7:
        return in.number();
    case 8:
        return bool(in.byte() & 1);
    case 9:
        return QVariant(double(in.number()) / 7.0);
    case 10:
        return QVariant::fromValue(QDBusObjectPath(QStringLiteral("/") + QString::number(in.number())));
    case 11:
        return QVariant::fromValue(QDBusSignature(QStringLiteral("a{sv}")));
    case 12:
        return dictionary(in, depth);
    case 13: {
        QVariantList list;
        const int count = in.byte() % maxEntries;
        for (int i = 0; i < count; ++i)
            list.append(value(in, depth + 1));
        return list;
    }
    case 14:
        return QVariant::fromValue(QDBusVariant(value(in, depth + 1)));
    default: {
        QStringList list;
        const int count = in.byte() % maxEntries;
        for (int i = 0; i < count; ++i)
            list.append(text(in));
        return list;
    }
    }
}

QString member(Reader &in)
{
    switch (in.byte() % 4) {
    case 0:
        return QStringLiteral("NewEndpoint");
    case 1:
        return QStringLiteral("Unregistered");
    case 2:
        return QStringLiteral("Message");
    default:
        return text(in);
    }
}

QString key(Reader &in)
{
    static const char *const keys[] = {"token", "endpoint", "message", "id"};
    const int which = in.byte() % 5;
    return which < 4 ? QString::fromLatin1(keys[which]) : text(in);
}

bool isString(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<QString>();
}

void checkTaken(const ConnectorCall &call, const QString &member)
{
    FUZZ_CHECK(!call.token.isEmpty());
    FUZZ_CHECK(call.token.toUtf8().size() <= ProtocolRules::maxTokenBytes);
    switch (call.kind) {
    case ConnectorCall::NewEndpoint: {
        FUZZ_CHECK(member == QLatin1String("NewEndpoint"));
        FUZZ_CHECK(call.endpoint.toUtf8().size() <= ProtocolRules::maxEndpointBytes);
        const QString lower = call.endpoint.toLower();
        FUZZ_CHECK(lower.startsWith(QLatin1String("https://")) || lower.startsWith(QLatin1String("http://")));
        break;
    }
    case ConnectorCall::Message:
        FUZZ_CHECK(member == QLatin1String("Message"));
        FUZZ_CHECK(!call.message.isEmpty() && call.message.size() <= ProtocolRules::maxMessageBytes);
        break;
    case ConnectorCall::Unregistered:
        FUZZ_CHECK(member == QLatin1String("Unregistered"));
        break;
    }
}

void checkRefused(const QString &problem, const QVariantList &values)
{
    FUZZ_CHECK(!problem.isEmpty());
    for (const QVariant &value : values) {
        if (isString(value) && value.toString().size() >= contentsWatchLength)
            FUZZ_CHECK(!problem.contains(value.toString()));
        if (value.metaType() == QMetaType::fromType<QByteArray>() && value.toByteArray().size() >= contentsWatchLength)
            FUZZ_CHECK(!problem.toUtf8().contains(value.toByteArray()));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader in(data, size);
    const QString name = member(in);
    QVariantMap arguments;
    QVariantList positional;
    const int count = in.byte() % maxEntries;
    for (int i = 0; i < count; ++i) {
        const QString entryKey = key(in);
        const QVariant entryValue = value(in, 0);
        arguments.insert(entryKey, entryValue);
        positional.append(entryValue);
    }

    QString problem;
    if (const auto call = readConnector2Call(name, arguments, &problem)) {
        FUZZ_CHECK(problem.isEmpty());
        checkTaken(*call, name);
        // Exactly what came, from the keys the protocol names.
        FUZZ_CHECK(isString(arguments.value(QStringLiteral("token"))));
        FUZZ_CHECK(call->token == arguments.value(QStringLiteral("token")).toString());
        if (call->kind == ConnectorCall::NewEndpoint)
            FUZZ_CHECK(call->endpoint == arguments.value(QStringLiteral("endpoint")).toString());
        if (call->kind == ConnectorCall::Message) {
            FUZZ_CHECK(call->message == arguments.value(QStringLiteral("message")).toByteArray());
            FUZZ_CHECK(call->messageId == arguments.value(QStringLiteral("id")).toString());
        }
    } else {
        checkRefused(problem, arguments.values());
    }

    problem.clear();
    if (const auto call = readConnector1Call(name, positional, &problem)) {
        FUZZ_CHECK(problem.isEmpty());
        checkTaken(*call, name);
        FUZZ_CHECK(isString(positional.value(0)) && call->token == positional.value(0).toString());
        if (call->kind == ConnectorCall::NewEndpoint)
            FUZZ_CHECK(positional.size() == 2 && call->endpoint == positional.value(1).toString());
        if (call->kind == ConnectorCall::Message)
            FUZZ_CHECK(positional.size() == 3 && call->message == positional.value(1).toByteArray()
                       && call->messageId == positional.value(2).toString());
        if (call->kind == ConnectorCall::Unregistered)
            FUZZ_CHECK(positional.size() == 1);
    } else {
        checkRefused(problem, positional);
    }
    return 0;
}
