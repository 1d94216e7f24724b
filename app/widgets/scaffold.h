#pragma once

// The frame of full pages: the app bar (widgets/app_bar.h) with a search mode in which the title becomes a
// search field, removable keyword chips under it, a loading line along its bottom edge
// (widgets/loading_line.h), and a floating button (widgets/floating_action_button.h) that collapses while the
// content scrolls towards its end.

#include "models/view_home.h"
#include "widgets/app_bar.h"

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

class LoadingLine;
class ViewContext;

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

} // namespace qv
