// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "recentmessageids_p.h"

namespace Corvane {

void RecentMessageIds::insert(const QString &id)
{
    if (m_ids.contains(id))
        return;
    if (m_order.size() == capacity)
        m_ids.remove(m_order.dequeue());
    m_ids.insert(id);
    m_order.enqueue(id);
}

} // namespace Corvane
