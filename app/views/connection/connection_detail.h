#pragma once

// The read-only sheet with every field of one connection: label and value lines whose texts can be selected
// and copied, and the chain names as chips at the end.

#include "models/core_payloads.h"

#include <QWidget>

namespace qv {

class AppLocalizations;
class ViewContext;

struct DetailLine {
    QString label;
    QString value;
    bool operator==(const DetailLine&) const = default;
};

// The lines above the chains, in their order; lines without a value are left out.
QList<DetailLine> trackerInfoDetailLines(const TrackerInfo& info, const AppLocalizations& l10n);

class TrackerInfoDetailView : public QWidget {
    Q_OBJECT
public:
    TrackerInfoDetailView(ViewContext& ctx, TrackerInfo info, QWidget* parent = nullptr);
    const TrackerInfo& info() const { return info_; }

private:
    ViewContext& ctx_;
    TrackerInfo info_;
};

// Opens the detail sheet (a page in the mobile view) from the widget from.
void showTrackerInfoDetail(ViewContext& ctx, QWidget* from, const TrackerInfo& info, const QString& title);

} // namespace qv
