#pragma once

// The painted row of a log entry: its text in its level's colour (up to two lines), and under it the level
// chip at the left and the time at the right. Every row has the same height at a text scale; a tap on the
// chip comes out as the level's name. The row's Log is read through the record role (widgets/record_role.h).

#include "models/core_payloads.h"

#include <QStyledItemDelegate>

namespace qv {

class Theme;
class ViewContext;

// The colour of a level's text.
QColor logLevelColor(const Theme& theme, LogLevel level);
QString logLevelName(LogLevel level);

class LogDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit LogDelegate(ViewContext& ctx, QObject* parent = nullptr);

    int rowHeight() const;
    // Where the level chip of an entry lies in a row painted into rect.
    QRect chipRect(const QRect& rect, const Log& log) const;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

signals:
    void keywordTapped(const QString& level);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    const Log* logOf(const QModelIndex& index) const;
    int chipHeight() const;
    ViewContext& ctx_;
};

// The painted row of a log entry.
using LogItem = LogDelegate;

} // namespace qv
