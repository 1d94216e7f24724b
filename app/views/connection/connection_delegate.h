#pragma once

// The painted row of a connection or request: the description, a line with the age, the process and the
// traffic, and a line of chain chips with an optional close button at its end. Every row has the same height
// at a text scale. Taps on a chip, the close button or elsewhere on the row come out as signals. The row's
// TrackerInfo is read through the record role (widgets/record_role.h), whatever model or proxy holds it.

#include "models/core_payloads.h"
#include "models/utils.h"

#include <QStyledItemDelegate>

#include <vector>

namespace qv {

class AppLocalizations;
class Theme;
class ViewContext;

// The age of a time as the lists show it ("Just now", "5 minutes ago", ...); a future time is "Just now".
inline QString lastUpdateTimeDesc(const DateTime& time, qint64 nowMicros, const AppLocalizations& l10n) {
    return getLastUpdateTimeDesc(time, nowMicros, l10n);
}

// The row's second line: the age, the process text when there is one, then up- and download.
QString connectionSubtitle(const TrackerInfo& info, qint64 nowMicros, const AppLocalizations& l10n);

class ConnectionDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // With closable, each row has a close button at the end of its chain line.
    ConnectionDelegate(ViewContext& ctx, bool closable, QObject* parent = nullptr);

    // The height of the chain line: one line of small body text plus 20.
    static qreal subTitleHeight(const Theme& theme);
    // The height of every row at the current text scale.
    int rowHeight() const;

    struct Hit {
        enum class Kind { row, chip, close } kind = Kind::row;
        QString chain; // the chip's chain name
    };
    // What lies at pos in a row of info painted into rect.
    Hit hitTest(const QRect& rect, const TrackerInfo& info, const QPoint& pos) const;
    // Where the chips of info lie in a row painted into rect, by chain index (clipped to the chain line).
    std::vector<QRect> chipRects(const QRect& rect, const TrackerInfo& info) const;
    QRect closeRect(const QRect& rect) const;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

signals:
    void keywordTapped(const QString& chain);
    void closeTapped(const QString& id);
    void rowTapped(const QModelIndex& index);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    struct Lines {
        QRect title, subtitle, chains;
    };
    Lines lines(const QRect& rect) const;
    const TrackerInfo* infoOf(const QModelIndex& index) const;

    ViewContext& ctx_;
    bool closable_;
};

// The painted row of a connection or request.
using TrackerInfoItem = ConnectionDelegate;

} // namespace qv
