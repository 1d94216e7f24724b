#pragma once

// The painted row of a log entry: its text in its level's colour (up to two lines), and under it the level
// chip at the left and the time at the right. Every row has the same height at a text scale; a tap on the
// chip comes out as the level's name. A text cut at two lines is the row's tooltip, wrapped, so the whole
// line can be read. The text is selectable: a double click (or the edit key) opens it whole over the row in
// a read-only text field (`LogEntryText`), where part of it is selected and copied. The row's Log is read
// through the record role (widgets/record_role.h).

#include "models/core_payloads.h"

#include <QPlainTextEdit>
#include <QStyledItemDelegate>

namespace qv {

class Theme;
class ViewContext;

// The colour of a level's text.
QColor logLevelColor(const Theme& theme, LogLevel level);
QString logLevelName(LogLevel level);

// The entry's whole text over its row, read-only: selected with the mouse or the keyboard, and copied with
// its secrets masked. It closes when it loses the focus or on Escape.
class LogEntryText : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LogEntryText(QWidget* parent = nullptr);
    // The selection as copying gives it: the part of the masked entry that it covers; empty without one.
    QString selectionCopied() const;

protected:
    QMimeData* createMimeDataFromSelection() const override;
};

class LogDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit LogDelegate(ViewContext& ctx, QObject* parent = nullptr);

    int rowHeight() const;
    // Where the level chip of an entry lies in a row painted into rect.
    QRect chipRect(const QRect& rect, const Log& log) const;
    // Whether the entry's text needs more than the row's two lines at that width.
    bool cuts(const Log& log, int width) const;
    // The tooltip of a cut entry: its whole text, wrapped to lines of a readable width.
    static QString wrappedTip(const QString& text);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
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
    // Where the last double click fell (viewport coordinates): the text opens with that word selected.
    mutable std::optional<QPoint> doubleClickAt_;
};

// The painted row of a log entry.
using LogItem = LogDelegate;

} // namespace qv
