// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "registrationlist.h"

using namespace Qt::StringLiterals;

namespace Corvane::Loopback {

// Builds the text line that shows a registration on a terminal, escaping the strings in it one
// code point at a time. Unassigned code points and surrogates are escaped as well, while other
// printable text, including non-Latin scripts, passes unchanged.
QString escapedForTerminal(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        // Cc holds C0, DEL and C1 (CSI among them); Cf the bidirectional
        // overrides and invisible characters; Zl and Zp end lines.
        if (category == QChar::Other_Control || category == QChar::Other_Format
            || category == QChar::Separator_Line || category == QChar::Separator_Paragraph
            || category == QChar::Other_Surrogate || category == QChar::Other_NotAssigned) {
            const QString hex = QString::number(uint(c), 16).rightJustified(c < 0x100 ? 2 : 4, u'0');
            escaped += c < 0x100 ? u"\\x"_s + hex : u"\\u{"_s + hex + u'}';
        } else if (c == u'\\' || c == u'"') {
            escaped += u'\\';
            escaped += QChar(c);
        } else {
            escaped += QString::fromUcs4(&c, 1);
        }
    }
    return escaped;
}

QString registrationListLine(const Registration &registration, quint16 port)
{
    // The description is filled in last: arg() searches the text built so far, so a "%6" in it
    // would be replaced by a later call.
    return u"%1 http://127.0.0.1:%2/message?token=%3 Distributor%4%5 kept=%6 \"%7\""_s
        .arg(escapedForTerminal(registration.service))
        .arg(port)
        .arg(escapedForTerminal(registration.secret))
        .arg(registration.protocolVersion)
        .arg(registration.vapidKey.isEmpty() ? QString() : u" vapid"_s)
        .arg(registration.kept.size())
        .arg(escapedForTerminal(registration.description));
}

} // namespace Corvane::Loopback
