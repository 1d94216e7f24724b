#pragma once

// The subscription fetch log: one line per panel host a subscription download tried in this run, the newest
// 30, for the diagnostic report. Kept in memory only; its words are fixed whatever the interface language.

#include <QString>
#include <QStringList>

namespace qv {

inline constexpr qsizetype kZentorraFetchLogSize = 30;

// Appends "<local time> <source> 成功|失败[ · <detail>]" and keeps the newest 30 lines. Never fails.
void zentorraRecordSubscriptionFetch(const QString& source, bool ok, const QString& detail);
// The lines of this run, oldest first.
QStringList zentorraSubscriptionFetchLog();

} // namespace qv
