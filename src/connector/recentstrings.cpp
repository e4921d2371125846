// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "recentstrings_p.h"

namespace Corvane {

void RecentStrings::insert(const QString &text)
{
    if (m_texts.contains(text))
        return;
    if (m_order.size() == m_capacity)
        m_texts.remove(m_order.dequeue());
    m_texts.insert(text);
    m_order.enqueue(text);
}

} // namespace Corvane
