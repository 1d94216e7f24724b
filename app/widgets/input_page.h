#pragma once

// Pages that edit a whole list of texts or map of texts: add, edit, reorder, select, delete and reset; the
// edited collection is handed back when the user leaves the page, and nothing is stored while it is open.

#include "models/record.h"
#include "widgets/element_host.h"
#include "widgets/row_drag_model.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>

class QListView;

namespace qv {

class CommonButton;
class CommonIconButton;
class CommonScaffold;
class Navigator;
class ViewContext;

// The rows of an input page: a title, a subtitle for map entries, and whether the row is selected. A drop
// moves a row; the page decides the new order.
class InputItemsModel : public RowDragModel<QAbstractListModel> {
    Q_OBJECT
public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        SubtitleRole,
        SelectedRole,
        EditingRole,
        KeyRole,
        PositionRole
    };
    struct Row {
        QString key;
        QString title;
        QString subtitle;
        bool operator==(const Row&) const = default;
    };
    using RowDragModel<QAbstractListModel>::RowDragModel;

    // Takes the rows and the selection; rows that keep their place emit only what changed.
    void setRows(const QList<Row>& rows, const OrderedSet<QString>& selection);
    const QList<Row>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<Row> rows_;
    OrderedSet<QString> selection_;
};

// Paints a row as a card of a rounded group (outer corners of the group rounded 24) with a round check box.
class InputItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    InputItemDelegate(ViewContext& ctx, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where the check box of a row lies.
    QRect checkRect(const QRect& rowRect, const QModelIndex& index) const;
    QRect cardRect(const QRect& rowRect, const QModelIndex& index) const;

    std::function<void(const QString& key)> onSelected;
    std::function<void(const QString& key)> onPressed;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    ViewContext& ctx_;
};

// What the two pages share: the bar's buttons, the list or the empty state, the selection (kept by the
// element host under a key made for the page) and leaving the page.
class InputPageBase : public QWidget {
    Q_OBJECT
public:
    const OrderedSet<QString>& selection() const { return selection_; }
    QListView* listView() const { return list_; }
    InputItemsModel* model() const { return model_; }
    // Whether the replay button shows: the items differ from those the page opened with.
    bool hasChanges() const { return changed(); }

    // The page's actions, for tests and the bar.
    void handleSelected(const QString& key);
    void handleSelectAll();
    void handleDelete();
    QCoro::Task<void> handleReset();
    void handleReorder(int from, int to);
    QCoro::Task<void> handleAddOrEdit(std::optional<QString> key);
    // A back request: clears the selection, or closes the page with the current items.
    void handleBack();

protected:
    InputPageBase(ViewContext& ctx, QString title, QWidget* parent);
    void build();
    void refresh();
    void setSelection(OrderedSet<QString> selection);

    virtual QList<InputItemsModel::Row> rows() const = 0;
    virtual QList<QString> keys() const = 0;
    virtual bool changed() const = 0;
    virtual void restore() = 0;
    virtual void removeKeys(const OrderedSet<QString>& keys) = 0;
    virtual void move(int from, int to) = 0;
    virtual QCoro::Task<void> addOrEdit(std::optional<QString> key) = 0;
    virtual QVariant result() const = 0;

    ViewContext& ctx_;

private:
    QString title_;
    QString selectionKey_;
    OrderedSet<QString> selection_;
    ElementWatch selectionWatch_;
    CommonScaffold* scaffold_ = nullptr;
    QListView* list_ = nullptr;
    QWidget* empty_ = nullptr;
    InputItemsModel* model_ = nullptr;
    CommonIconButton* deleteButton_ = nullptr;
    CommonIconButton* resetButton_ = nullptr;
    CommonButton* selectAllButton_ = nullptr;
    CommonButton* addButton_ = nullptr;
};

class ListInputPage : public InputPageBase {
    Q_OBJECT
public:
    ListInputPage(ViewContext& ctx, QString title, QStringList items,
                  std::function<QString(const QString&)> titleBuilder = {}, QWidget* parent = nullptr);
    const QStringList& items() const { return items_; }

    // Pushes the page on the navigator; the list when the user leaves it.
    static QCoro::Task<std::optional<QStringList>>
    open(ViewContext& ctx, Navigator* navigator, QString title, QStringList items,
         std::function<QString(const QString&)> titleBuilder = {});

protected:
    QList<InputItemsModel::Row> rows() const override;
    QList<QString> keys() const override { return items_; }
    bool changed() const override { return items_ != origin_; }
    void restore() override { items_ = origin_; }
    void removeKeys(const OrderedSet<QString>& keys) override;
    void move(int from, int to) override;
    QCoro::Task<void> addOrEdit(std::optional<QString> key) override;
    QVariant result() const override { return QVariant(items_); }

private:
    QStringList items_;
    QStringList origin_;
    std::function<QString(const QString&)> titleBuilder_;
};

class MapInputPage : public InputPageBase {
    Q_OBJECT
public:
    using Map = OrderedMap<QString, QString>;
    using EntryText = std::function<QString(const QString& key, const QString& value)>;
    MapInputPage(ViewContext& ctx, QString title, Map map, EntryText titleBuilder = {},
                 EntryText subtitleBuilder = {}, QWidget* parent = nullptr);
    Map map() const;

    static QCoro::Task<std::optional<Map>> open(ViewContext& ctx, Navigator* navigator, QString title,
                                                Map map, EntryText titleBuilder = {},
                                                EntryText subtitleBuilder = {});

protected:
    QList<InputItemsModel::Row> rows() const override;
    QList<QString> keys() const override;
    // Entries compare as objects: an edited entry counts as changed even when typed back as it was.
    bool changed() const override;
    void restore() override { entries_ = origin_; }
    void removeKeys(const OrderedSet<QString>& keys) override;
    void move(int from, int to) override;
    QCoro::Task<void> addOrEdit(std::optional<QString> key) override;
    QVariant result() const override;

private:
    struct Entry {
        quint64 serial;
        QString key;
        QString value;
    };
    QList<Entry> entries_;
    QList<Entry> origin_;
    quint64 nextSerial_ = 1;
    EntryText titleBuilder_, subtitleBuilder_;
};

} // namespace qv
