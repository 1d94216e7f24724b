#pragma once

// Secondary content in the form the window width calls for: a modal bottom sheet in the mobile view, a
// modal side sheet flush with the right edge over a blurred page on wider windows, or a full pushed page.
// The content learns its form from the SheetProvider on it, and AdaptiveSheetScaffold gives it the header
// that suits the form.

#include "models/view_editors.h"
#include "widgets/overlay_host.h"
#include "widgets/scaffold.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

namespace qv {

class ViewContext;

enum class SheetType { page, bottomSheet, sideSheet };

// What a piece of content is shown as, and (for content under a navigator nested inside the sheet) the
// callback that closes the whole sheet. It lives on the content widget and goes with it.
class SheetProvider : public QObject {
    Q_OBJECT
public:
    using Pop = std::function<void(std::optional<QVariant>)>;
    // Marks content as shown as type; pop, when given, also becomes the nested pop of content.
    static SheetProvider* attach(QWidget* content, SheetType type, Pop pop = {});
    // The nearest provider on w or above it, or none.
    static SheetProvider* of(const QWidget* w);
    // A provider of the same type on child, with a new pop (a sheet hands its inner pages a pop that closes
    // the sheet itself).
    SheetProvider* copyWith(QWidget* child, Pop pop) const;

    SheetType type() const { return type_; }
    const Pop& pop() const { return pop_; }
    QWidget* content() const { return qobject_cast<QWidget*>(parent()); }

private:
    SheetProvider(QWidget* content, SheetType type, Pop pop);
    SheetType type_;
    Pop pop_;
};

// The gap at the top of a sheet's scrolling content: 68 in a bottom sheet, 10 otherwise.
int sheetTopPadding(const QWidget* w);

struct SheetProps {
    std::optional<qreal> maxWidth; // 360 when absent
    bool isScrollControlled = false;
    std::optional<QColor> backgroundColor;
};

struct ExtendProps {
    std::optional<qreal> maxWidth; // 360 when absent
    bool blur = true;
    bool forceFull = false;
};

using SheetBuilder = std::function<QWidget*()>;

// Content closes its sheet (or page) with safeNestedPop(widget, result).

// A bottom sheet in the mobile view, otherwise a side sheet; the result, none when dismissed.
QCoro::Task<std::optional<QVariant>> showSheet(ViewContext& ctx, SheetBuilder builder, SheetProps props = {});
// A bottom sheet in every view (one that may take the full height when scroll-controlled).
QCoro::Task<std::optional<QVariant>> showBottomSheet(ViewContext& ctx, SheetBuilder builder,
                                                     SheetProps props = {});
// A full page pushed on from's navigator in the mobile view or when forced, otherwise a side sheet.
QCoro::Task<std::optional<QVariant>> showExtend(ViewContext& ctx, QWidget* from, SheetBuilder builder,
                                                ExtendProps props = {});
// The side sheet itself, on the window's overlay host.
QCoro::Task<std::optional<QVariant>> showModalSideSheet(ViewContext& ctx, SheetBuilder builder,
                                                        qreal maxWidth, bool blur,
                                                        std::optional<QColor> backgroundColor = {},
                                                        bool isScrollControlled = false);

template <typename T> QCoro::Task<std::optional<T>> asResult(QCoro::Task<std::optional<QVariant>> task) {
    const std::optional<QVariant> v = co_await std::move(task);
    if (!v || !v->canConvert<T>()) co_return std::nullopt;
    co_return v->value<T>();
}

// The layers of the two sheet forms (public for tests and galleries).
class SideSheetLayer : public OverlayLayer {
    Q_OBJECT
public:
    SideSheetLayer(ViewContext& ctx, qreal maxWidth, bool blur, QWidget* parent = nullptr);

protected:
    QRect contentGeometry(const QSize& layerSize) const override;

private:
    qreal maxWidth_;
};

class BottomSheetLayer : public OverlayLayer {
    Q_OBJECT
public:
    BottomSheetLayer(ViewContext& ctx, bool isScrollControlled, QWidget* parent = nullptr);

protected:
    QRect contentGeometry(const QSize& layerSize) const override;
    QPoint contentOffset(qreal progress) const override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool scrollControlled_;
    int dragStartY_ = -1;
    int drag_ = 0;
};

// The surface a sheet's content sits on: its background (and, for a bottom sheet, round top corners).
class SheetSurface : public QWidget {
    Q_OBJECT
public:
    SheetSurface(ViewContext& ctx, SheetType type, std::optional<QColor> background, QWidget* content,
                 QWidget* parent = nullptr);
    QWidget* content() const { return content_; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ViewContext& ctx_;
    SheetType type_;
    std::optional<QColor> background_;
    QPointer<QWidget> content_;
};

// The header of sheet content matching its form: a drag handle over a short centred bar in a bottom sheet,
// a page bar for side sheets and pages. Its form is taken when it is first shown.
class AdaptiveSheetScaffold : public QWidget {
    Q_OBJECT
public:
    AdaptiveSheetScaffold(ViewContext& ctx, QString title, QWidget* body, QWidget* parent = nullptr);
    // Icons of the actions are glyph texts of the icon font.
    void setActions(QList<IconButtonData> actions);
    void setTitle(const QString& title);
    const QString& title() const { return title_; }
    // The header floats over the top of the body (bottom sheets).
    void setFloatingHeader(bool floating);
    // What the back button does; it pops the nearest navigator when unset.
    void setOnBack(std::function<void()> onBack);

    SheetType type() const { return type_; }
    AppBar* bar() const { return bar_; }
    QWidget* body() const { return body_; }
    // Whether the body has scrolled beyond 6 (the floating header turns translucent).
    bool bodyScrolled() const { return scrolled_; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    void showEvent(QShowEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    friend class SheetHeader;
    void build();
    void relayoutFloating();
    QColor background() const;

    ViewContext& ctx_;
    QString title_;
    QPointer<QWidget> body_;
    QList<IconButtonData> actions_;
    bool floating_ = false;
    std::function<void()> onBack_;
    bool built_ = false;
    SheetType type_ = SheetType::page;
    bool scrolled_ = false;
    QPointer<AppBar> bar_;
    QPointer<QWidget> header_;
    QPointer<QWidget> scaffold_;
};

} // namespace qv
