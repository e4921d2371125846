// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// The INI text of QSettings, written without QSettings: its own writer
// cannot be checked before it replaces a file (see privatefile.cpp). Every
// rule here is one that QSettings' INI reader undoes.

#include "settingstext_p.h"

#include <QtCore/QDataStream>
#include <QtCore/QIODevice>
#include <QtCore/QMap>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QStringList>

namespace Corvane::SettingsText {

namespace {

char hexUpper(uint value)
{
    return "0123456789ABCDEF"[value & 0xf];
}

bool isHexDigit(char16_t ch)
{
    return (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f') || (ch >= u'A' && ch <= u'F');
}

// A group or key name: '/' as '\', letters, digits, '_', '-' and '.' as
// they are, any other character as %XX (up to U+00FF) or %UXXXX.
void appendName(QByteArray &out, QStringView name)
{
    for (const QChar character : name) {
        const char16_t ch = character.unicode();
        if (ch == u'/') {
            out += '\\';
        } else if ((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9')
                   || ch == u'_' || ch == u'-' || ch == u'.') {
            out += char(ch);
        } else if (ch <= 0xff) {
            out += '%';
            out += hexUpper(ch >> 4);
            out += hexUpper(ch);
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hexUpper(ch >> shift);
        }
    }
}

// A value as QSettings turns it into text before escaping it.
QString valueText(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return QLatin1String("@ByteArray(") + QLatin1String(bytes.constData(), bytes.size())
            + QLatin1Char(')');
    }
    case QMetaType::QKeySequence:
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Float:
    case QMetaType::Double: {
        QString text = value.toString();
        // The reader takes a value starting with '@' as one of these forms.
        if (text.contains(QChar::Null))
            return QLatin1String("@String(") + text + QLatin1Char(')');
        if (text.startsWith(QLatin1Char('@')))
            text.prepend(QLatin1Char('@'));
        return text;
    }
    case QMetaType::QRect: {
        const QRect rect = value.toRect();
        return QString::asprintf("@Rect(%d %d %d %d)", rect.x(), rect.y(), rect.width(), rect.height());
    }
    case QMetaType::QSize: {
        const QSize size = value.toSize();
        return QString::asprintf("@Size(%d %d)", size.width(), size.height());
    }
    case QMetaType::QPoint: {
        const QPoint point = value.toPoint();
        return QString::asprintf("@Point(%d %d)", point.x(), point.y());
    }
    default: {
        const bool dateTime = value.metaType().id() == QMetaType::QDateTime;
        QByteArray streamed;
        {
            QDataStream stream(&streamed, QIODevice::WriteOnly);
            stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            stream << value;
        }
        return QLatin1String(dateTime ? "@DateTime(" : "@Variant(")
            + QLatin1String(streamed.constData(), streamed.size()) + QLatin1Char(')');
    }
    }
}

void appendHexEscape(QByteArray &out, uint value)
{
    out += "\\x";
    out += QByteArray::number(value, 16);
}

// A value's text, escaped, and quoted where the reader would otherwise split
// it into a list, end it at a comment or trim its spaces.
void appendEscaped(QByteArray &out, const QString &text)
{
    // Binary forms are Latin-1 text: their bytes from 0x7f on are escaped.
    const bool binary = text.startsWith(QLatin1String("@ByteArray("))
            || text.startsWith(QLatin1String("@Variant(")) || text.startsWith(QLatin1String("@DateTime("));
    const qsizetype start = out.size();
    bool quoted = false;
    // After "\x.." or "\0" the reader would take a hex digit as part of the escape.
    bool escapeHexDigit = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text.at(i).unicode();
        if (ch == u';' || ch == u',' || ch == u'=')
            quoted = true;
        if (escapeHexDigit && isHexDigit(ch)) {
            appendHexEscape(out, ch);
            continue;
        }
        escapeHexDigit = false;
        switch (ch) {
        case u'\0':
            out += "\\0";
            escapeHexDigit = true;
            break;
        case u'\a':
            out += "\\a";
            break;
        case u'\b':
            out += "\\b";
            break;
        case u'\f':
            out += "\\f";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\r':
            out += "\\r";
            break;
        case u'\t':
            out += "\\t";
            break;
        case u'\v':
            out += "\\v";
            break;
        case u'"':
        case u'\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            if (ch <= 0x1f || (ch >= 0x7f && binary)) {
                appendHexEscape(out, ch);
                escapeHexDigit = true;
            } else if (binary || ch < 0x80) {
                out += char(ch);
            } else if (QChar::isHighSurrogate(ch) && i + 1 < text.size()
                       && text.at(i + 1).isLowSurrogate()) {
                out += QStringView(text).sliced(i, 2).toUtf8();
                ++i;
            } else if (QChar::isSurrogate(ch)) {
                appendHexEscape(out, ch);
                escapeHexDigit = true;
            } else {
                out += QStringView(text).sliced(i, 1).toUtf8();
            }
        }
    }
    if (quoted || (out.size() > start && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

void appendValue(QByteArray &out, const QVariant &value)
{
    // A one-element QVariantList is written whole, as a streamed variant:
    // as a list it would read back as its only element.
    const int type = value.metaType().id();
    if (type != QMetaType::QStringList && (type != QMetaType::QVariantList || value.toList().size() == 1)) {
        appendEscaped(out, valueText(value));
        return;
    }
    const QVariantList items = value.toList();
    if (items.isEmpty()) {
        out += "@Invalid()"; // an empty list, as QSettings writes one
        return;
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i != 0)
            out += ", ";
        appendEscaped(out, valueText(items.at(i)));
    }
}

} // namespace

QByteArray iniText(const QVariantMap &settings)
{
    // Each group's keys without the group; keys outside any group in "".
    QMap<QString, QVariantMap> groups;
    for (auto setting = settings.cbegin(); setting != settings.cend(); ++setting) {
        const qsizetype slash = setting.key().indexOf(QLatin1Char('/'));
        if (slash < 0)
            groups[QString()].insert(setting.key(), setting.value());
        else
            groups[setting.key().left(slash)].insert(setting.key().mid(slash + 1), setting.value());
    }

    QByteArray text;
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        if (!text.isEmpty())
            text += '\n';
        QByteArray name;
        appendName(name, group.key());
        // Keys outside any group live in [General]; a group of that name is escaped.
        if (name.isEmpty())
            text += "[General]";
        else if (name.compare("general", Qt::CaseInsensitive) == 0)
            text += "[%General]";
        else
            text += '[' + name + ']';
        text += '\n';
        for (auto setting = group->cbegin(); setting != group->cend(); ++setting) {
            appendName(text, setting.key());
            text += '=';
            appendValue(text, setting.value());
            text += '\n';
        }
    }
    return text;
}

} // namespace Corvane::SettingsText
