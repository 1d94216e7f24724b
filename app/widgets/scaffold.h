#pragma once
// Layer: gui.

// The frame of full pages: the app bar with its leading button, title and actions (and a search mode in
// which the title becomes a search field), removable keyword chips under it, a loading line along its bottom
// edge, and a floating button that collapses while the content scrolls towards its end.

#include "models/view_home.h"

#include <QAbstractButton>
#include <QColor>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractScrollArea;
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
    // Where the title lies.
    QRect titleRect() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void relayout();
    void updateImpliedLeading();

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
    std::optional<QFont> titleFont_;
    QColor titleColor_;
    QVariantAnimation bgAnim_;
};

// The back action that the pages below a container use for their leading button.
class CommonScaffoldBackActionProvider : public QObject {
    Q_OBJECT
public:
    static CommonScaffoldBackActionProvider* attach(QWidget* container, std::function<void()> backAction);
    // The nearest one on w or above it, or none.
    static CommonScaffoldBackActionProvider* of(const QWidget* w);
    const std::function<void()>& backAction() const { return action_; }

private:
    CommonScaffoldBackActionProvider(QWidget* container, std::function<void()> action);
    std::function<void()> action_;
};

// A thin indeterminate progress line (4 px).
class LoadingLine : public QWidget {
    Q_OBJECT
public:
    explicit LoadingLine(ViewContext& ctx, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {100, 4}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void sync();
    ViewContext& ctx_;
    QVariantAnimation anim_;
};

class CommonScaffold : public QWidget {
    Q_OBJECT
public:
    explicit CommonScaffold(ViewContext& ctx, QWidget* parent = nullptr);
    // A short form for nested pages: title, actions and body, nothing else.
    static CommonScaffold* base(ViewContext& ctx, const QString& title, const QList<QWidget*>& actions,
                                QWidget* body, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    // The content (the scaffold takes it); its scroll areas drive the floating button.
    void setBody(QWidget* body);
    QWidget* body() const { return body_; }
    // A ready-made bar instead of the built one (no search, leading or actions then); the loading line
    // still overlays it.
    void setAppBar(QWidget* bar);
    void setActions(const QList<QWidget*>& actions);
    void setLoading(bool loading);
    bool isLoading() const { return loading_; }
    void setFloatingActionButton(QWidget* fab);
    QWidget* floatingActionButton() const { return fab_; }
    // Search mode; an unequal state ends a search in progress (the field is kept, nobody is told).
    void setSearchState(std::optional<AppBarSearchState> state);
    const std::optional<AppBarSearchState>& searchState() const { return appBarState_.searchState; }
    bool isSearching() const {
        return appBarState_.searchState && appBarState_.searchState->query.has_value();
    }
    void setOnKeywordsUpdate(std::function<void(const QStringList&)> onUpdate);

    // Appends a keyword unless it is there already.
    void addKeyword(const QString& keyword);
    void removeKeyword(const QString& keyword);
    const QStringList& keywords() const { return keywords_; }
    // Leaves search mode: empties the field and tells onSearch the empty text.
    void handleExitSearching();
    // Opens search mode (the search icon).
    void openSearch();

    bool fabExtended() const { return fabExtended_; }
    // Watches a scroll area that the body added later.
    void watchScrollArea(QAbstractScrollArea* area);

    AppBar* builtBar() const { return bar_; }
    QLineEdit* searchField() const { return searchField_; }

    // The nearest scaffold above w, or none.
    static CommonScaffold* of(const QWidget* w);
    // Whether the floating button of the scaffold above w is extended (true outside a scaffold).
    static bool fabExtendedFor(const QWidget* w);

signals:
    void fabExtendedChanged(bool extended);
    void keywordsChanged(const QStringList& keywords);

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void rebuildBar();
    void publishKeywords(QStringList next);
    void rebuildKeywords();
    void setFabExtended(bool extended);
    void updateSearchState(const std::function<AppBarSearchState(const AppBarSearchState&)>& change);
    void placeOverlays();

    ViewContext& ctx_;
    QString title_;
    QPointer<QWidget> body_;
    QPointer<QWidget> customBar_;
    QList<QPointer<QWidget>> actions_;
    bool loading_ = false;
    QPointer<QWidget> fab_;
    std::optional<AppBarSearchState> pageSearchState_;
    AppBarState appBarState_;
    std::function<void(const QStringList&)> onKeywordsUpdate_;
    QStringList keywords_;
    bool fabExtended_ = true;
    QPointer<QObject> backBlock_;

    QWidget* barArea_ = nullptr;
    QPointer<AppBar> bar_;
    QPointer<QLineEdit> searchField_;
    LoadingLine* loadingLine_ = nullptr;
    QWidget* keywordArea_ = nullptr;
    QList<QPointer<QAbstractScrollArea>> watched_;
};

// An extended floating action button whose label folds away while its scaffold's content scrolls towards
// its end; the icon and the action stay.
class CommonFloatingActionButton : public QAbstractButton {
    Q_OBJECT
public:
    CommonFloatingActionButton(ViewContext& ctx, QString glyph, QString label, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    bool isExtended() const { return extended_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void follow(bool extended);
    ViewContext& ctx_;
    QString glyph_;
    QString label_;
    bool extended_ = true;
    QPointer<CommonScaffold> scaffold_;
    QVariantAnimation size_;    // 0 collapsed .. 1 extended, ease-out-back
    QVariantAnimation opacity_; // of the label, 0.4 .. 1
};

} // namespace qv
