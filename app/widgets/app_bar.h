#pragma once

// The bar of a page or sheet: its leading button, title (or a widget in its place, the search field) and
// actions, and the row layout of those actions.

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;

namespace qv {

class ViewContext;

// Lays out a row of actions with a gap of `space` between neighbours and one final gap of 8 after the last.
QHBoxLayout* genActions(const QList<QWidget*>& actions, int space = 4);

// A bar of a page or sheet: leading button, title (painted, or a widget in its place) and actions.
class AppBar : public QWidget {
    Q_OBJECT
public:
    explicit AppBar(ViewContext& ctx, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return title_; }
    // A widget in the title's place (the search field); none gives the painted title back.
    void setTitleWidget(QWidget* w);
    QWidget* titleWidget() const { return titleWidget_; }
    // The leading element (the bar takes it); none leaves the slot empty.
    void setLeading(QWidget* w);
    QWidget* leading() const { return leading_; }
    // The actions (the bar takes them), laid out by genActions.
    void setActions(const QList<QWidget*>& actions);
    const QList<QPointer<QWidget>>& actions() const { return actions_; }
    // With no leading element, a back button is shown when the bar's page can be popped off its navigator.
    void setImplyLeading(bool imply);
    void setCenterTitle(bool centre);
    void setToolbarHeight(int h);
    // The background; its changes animate. Transparent paints nothing.
    void setBackground(const QColor& c);
    QColor background() const { return bg_; }
    void setTitleFont(const QFont& f);
    void setTitleColor(const QColor& c);
    // Horizontal inset of the whole row.
    void setInset(int inset);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // A title too long for one line wraps, and the bar grows to hold its lines.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // Where the title lies.
    QRect titleRect() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void relayout();
    void updateImpliedLeading();
    QRect titleRectFor(int width, int height) const;
    QFont titleFont() const;
    bool titleWraps(int titleWidth) const;

    ViewContext& ctx_;
    QString title_;
    QPointer<QWidget> titleWidget_;
    QPointer<QWidget> leading_;
    QPointer<QWidget> implied_;
    QList<QPointer<QWidget>> actions_;
    bool implyLeading_ = true;
    bool centerTitle_ = false;
    int toolbarHeight_ = 56;
    int inset_ = 0;
    QColor bg_;
    bool bgSet_ = false;
    bool themeChanging_ = false; // until the event loop turns after a theme change
    std::optional<QFont> titleFont_;
    QColor titleColor_;
    QVariantAnimation bgAnim_;
};

} // namespace qv
