// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_RECENTMESSAGEIDS_P_H
#define CORVANE_RECENTMESSAGEIDS_P_H

#include <QtCore/QQueue>
#include <QtCore/QSet>
#include <QtCore/QString>

namespace Corvane {

// The ids of the last messages a connector took, so that one the
// distributor sends again (an acknowledgement it missed, a message kept for
// an application it was starting) is delivered once. Bounded, and in memory
// only: storing ids would cost a file write per message.
class RecentMessageIds
{
public:
    static constexpr qsizetype capacity = 256;

    bool contains(const QString &id) const { return m_ids.contains(id); }
    void insert(const QString &id);

private:
    QSet<QString> m_ids;
    QQueue<QString> m_order; // oldest first
};

} // namespace Corvane

#endif
