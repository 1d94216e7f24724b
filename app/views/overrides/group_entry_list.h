#pragma once

// The painted rows of the custom-group editors: the groups of a profile (icon, name, type), the members and
// providers of one group (a remove button before the name) and the candidates to add (an add button at the
// end). A row that names something the profile lacks carries the error look and the information mark;
// reorderable rows are dragged by their handle.

#include "widgets/keyed_list_model.h"

#include <QHash>
#include <QImage>
#include <QListView>
#include <QPointer>

#include <functional>
#include <optional>

namespace qv {

class FileStream;
class Theme;
class ViewContext;

struct GroupEntry {
    QString key; // the row's identity
    QString title;
    QString subtitle;
    std::optional<QString> icon; // the icon text of a group row (empty: the default icon)
    bool invalid = false;
    QString message; // the information mark's text (plain)
    bool operator==(const GroupEntry&) const = default;
};

// The keys of rows that name the same thing twice: the name, then "#2", "#3" for its later repeats.
QList<QString> groupEntryKeys(const QList<QString>& names);

class GroupEntryModel final : public KeyedListModel<GroupEntry> {
    Q_OBJECT
public:
    using KeyedListModel<GroupEntry>::KeyedListModel;
    void setEntries(const QList<GroupEntry>& entries);

    // A drop moves a row; newIndex counts positions before the row is taken out. The owner stores the
    // order, which comes back as a new snapshot.
    std::function<void(int from, int to)> onReorder;
    bool reorderable = false;

    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
};

// The fixed height of one row: a body-large and a body-medium line and 16.
int groupEntryHeight(const Theme& theme);

class GroupEntryListView : public QListView {
    Q_OBJECT
public:
    enum class Lead { none, icon, remove };
    enum class Trail { none, handle, add };
    struct Options {
        Lead lead = Lead::none;
        Trail trail = Trail::handle;
        int sideMargin = 16;
    };
    GroupEntryListView(ViewContext& ctx, Options options, QWidget* parent = nullptr);

    void setEntries(const QList<GroupEntry>& entries);
    GroupEntryModel* entryModel() const { return model_; }
    // Grows to show every row, without a scroll bar of its own (inside a page's scrolling column).
    void setFitContent(bool fit);
    void setListPadding(int top, int bottom) { setViewportMargins(0, top, 0, bottom); }

    // Where the parts of a row lie, in the viewport.
    QRect cardRect(int row) const;
    QRect leadRect(int row) const;
    QRect trailRect(int row) const;
    std::optional<QRect> infoRect(int row) const;

    QSize sizeHint() const override;

signals:
    void tapped(const QString& key, int row);
    void leadPressed(const QString& key, int row);
    void trailPressed(const QString& key, int row);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void startDrag(Qt::DropActions actions) override;
    bool viewportEvent(QEvent* e) override;

private:
    class Delegate;
    void refit();
    // The icon of a group row, loaded through the image cache on first use; null while it loads or fails.
    const QImage* iconFor(const QString& source);

    ViewContext& ctx_;
    Options options_;
    GroupEntryModel* model_;
    bool fit_ = false;
    QPoint pressAt_;
    bool pressOnHandle_ = false;
    QHash<QString, QImage> icons_;
    QHash<QString, QPointer<FileStream>> loading_;
};

} // namespace qv
