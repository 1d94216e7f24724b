#pragma once

// A page that loads what it shows: the title bar's refresh button (off while loading), the loading ring in
// place of the body while a load runs, a centred hint when there is nothing to show (signed out, empty, or a
// failure with a retry button), the content, and pull-to-refresh on the content and on the hint: a drag down
// or a wheel / touchpad scroll up past the top of the list. A failure after rows were shown keeps them and
// says so in a strip over them. Loads are not serialised: each applies its outcome as it ends, so the last
// to end wins.
//
// The rows are a RecordListView over a KeyedListModel<T> with a painted delegate (RowPainter), so that a
// refresh updates the rows that changed instead of building the page again.

#include "widgets/keyed_list_model.h"
#include "widgets/record_role.h"
#include "widgets/view_context.h"

#include <QAbstractScrollArea>
#include <QCoroTask>
#include <QListView>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace qv {

class AppBar;
class CommonButton;
class CommonCircleLoading;
class CommonIconButton;
class Theme;
class ViewContext;

// Pull-to-refresh on a scroll area: a drag down or a scroll up while the area is at its top pulls; past
// kTrigger pixels it refreshes (a drag when it is let go, a wheel at once, once per scroll: the scroll's
// rest is taken until it pauses for 400 ms). The indicator, a ring that fills
// with the pull, comes down from the top edge. Off while disabled.
class PullToRefresh : public QObject {
    Q_OBJECT
public:
    static constexpr int kTrigger = 72;
    // The pull of one wheel step (120 eighths of a degree) without pixel deltas.
    static constexpr int kWheelStep = 40;

    PullToRefresh(ViewContext& ctx, QAbstractScrollArea* area, std::function<void()> onRefresh);
    void setEnabled(bool on);
    bool isEnabled() const { return enabled_; }
    // The pull so far, in pixels.
    qreal distance() const { return distance_; }
    QWidget* indicator() const { return indicator_; }
    QAbstractScrollArea* area() const { return area_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool atTop() const;
    void setDistance(qreal d);
    void fire();

    ViewContext& ctx_;
    QAbstractScrollArea* area_;
    QObject* viewport_;
    std::function<void()> onRefresh_;
    QWidget* indicator_;
    QTimer settle_;      // a wheel pull that stops short of the trigger goes back
    bool spent_ = false; // the scroll under way has refreshed
    bool enabled_ = true;
    std::optional<int> pressY_;
    qreal distance_ = 0;
};

// Paints the rows of a RecordListView: their height for a width and their face; a press on a row goes to
// press with the point inside the row's rectangle (true when it took the press).
class RowPainter : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit RowPainter(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    virtual int rowHeight(const QModelIndex& index, int width) const = 0;
    virtual void paintRow(QPainter& p, const QRect& rect, const QModelIndex& index) const = 0;
    virtual bool press(const QModelIndex& index, const QRect& rect, QPoint pos) {
        Q_UNUSED(index);
        Q_UNUSED(rect);
        Q_UNUSED(pos);
        return false;
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

// A button painted in a row, as CommonButton draws its filled and outlined kinds (40 high, fully rounded,
// the label in labelLarge); its natural width for a label.
enum class RowButtonKind { filled, outlined };
int rowButtonWidth(const Theme& theme, const QString& label);
void paintRowButton(QPainter& p, const QRectF& r, const Theme& theme, RowButtonKind kind,
                    const QString& label);

// The list of a loaded page: rows as tall as their painter says for the viewport's width, scrolled by
// pixel, on the page's surface, with the painted scroll bar.
class RecordListView : public QListView {
    Q_OBJECT
public:
    RecordListView(ViewContext& ctx, QAbstractItemModel* model, RowPainter* painter,
                   QWidget* parent = nullptr);
    RowPainter* painter() const { return painter_; }
    // The rectangle of a row in the viewport.
    QRect rowRect(int row) const { return visualRect(model()->index(row, 0)); }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    RowPainter* painter_;
    int laidOutWidth_ = -1;
};

// What a hint says: its object name (for tests), an icon glyph or none, the text and whether it offers a
// retry button.
struct LoadHint {
    QString name;
    QString text;
    std::optional<char16_t> glyph;
    bool retry = false;
};

class LoadedListPage : public QWidget {
    Q_OBJECT
public:
    // name prefixes the object names of its parts ("<name>Refresh", "<name>Loading", "<name>List", ...).
    LoadedListPage(ViewContext& ctx, const QString& name, QWidget* parent = nullptr);
    ~LoadedListPage() override;

    // The title bar, made by the page with refreshButton() among its actions.
    void setAppBar(AppBar* bar);
    AppBar* appBar() const { return bar_; }
    CommonIconButton* refreshButton() const { return refresh_; }
    // What the refresh button, a pull and a retry run.
    void setReload(std::function<void()> reload) { reload_ = std::move(reload); }
    void reload();

    // One load of what the page shows, which the refresh button, a pull and a retry then run again: the
    // ring, then start, which gives the call to wait for (none when there is nothing to call: signed out,
    // no port); then done with what the call came to (a call that raises comes to its failure), or with none
    // at once. done, which shows it, runs only while the page lives.
    template <typename T>
    QCoro::Task<void> load(std::function<std::optional<QCoro::Task<Outcome<T>>>()> start,
                           std::function<void(std::optional<Outcome<T>>)> done) {
        setReload([this, start, done] { runForView(load<T>(start, done), this, std::function<void()>{}); });
        QPointer<LoadedListPage> self(this);
        showLoading();
        std::optional<QCoro::Task<Outcome<T>>> call = start();
        if (!call) {
            done(std::nullopt);
            co_return;
        }
        std::optional<Outcome<T>> got;
        try {
            got.emplace(co_await std::move(*call));
        } catch (...) {
            got.emplace(currentFailure());
        }
        if (!self) co_return;
        done(std::move(got));
    }

    // The content (the page's list or scroll area), which gets pull-to-refresh.
    void setContent(QAbstractScrollArea* content);
    QAbstractScrollArea* content() const { return content_; }

    // The faces: the ring (refresh and pull off), the content (a failure strip over it when a text is
    // given), or a hint in the content's place.
    void showLoading();
    void showContent(std::optional<QString> failure = std::nullopt);
    void showHint(const LoadHint& hint);
    bool loading() const { return loading_; }
    // The hint or the failure strip shown, or none.
    std::optional<QString> shownHint() const;

    // The pull of the face shown (content or hint), none while the ring shows.
    PullToRefresh* activePull() const;

protected:
    void paintEvent(QPaintEvent*) override;

    ViewContext& ctx_;

private:
    QString name_;
    bool loading_ = false;
    AppBar* bar_ = nullptr;
    CommonIconButton* refresh_;
    QVBoxLayout* column_;
    QStackedWidget* stack_;
    QWidget* ringPage_;
    QAbstractScrollArea* hintArea_;
    QWidget* hintBox_;
    QLabel* hintIcon_;
    QLabel* hintText_;
    CommonButton* hintRetry_;
    QWidget* contentPage_;
    QVBoxLayout* contentBox_;
    QWidget* strip_;
    QLabel* stripText_;
    QAbstractScrollArea* content_ = nullptr;
    PullToRefresh* hintPull_;
    PullToRefresh* contentPull_ = nullptr;
    std::function<void()> reload_;
};

} // namespace qv
