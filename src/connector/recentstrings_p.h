// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_RECENTSTRINGS_P_H
#define CORVANE_RECENTSTRINGS_P_H

#include <QtCore/QQueue>
#include <QtCore/QSet>
#include <QtCore/QString>

namespace Corvane {

// The last few strings seen, at most capacity of them: the oldest goes
// first. In memory only.
class RecentStrings
{
public:
    explicit RecentStrings(qsizetype capacity)
        : m_capacity(capacity)
    {
    }

    bool contains(const QString &text) const { return m_texts.contains(text); }
    void insert(const QString &text);

private:
    qsizetype m_capacity;
    QSet<QString> m_texts;
    QQueue<QString> m_order; // oldest first
};

} // namespace Corvane

#endif
