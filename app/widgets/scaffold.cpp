/*
 * Stacks a page's bar, keyword chips and body in a column and places a floating button over them
 * by hand. Changes to the actions, the search state, the theme or the custom bar end in
 * rebuildBar(), which fits the bar to the stored state: the page's own bar, a search field, or
 * title and actions. Keyword changes run through publishKeywords(), which renews the chips and
 * tells listeners. Scrolling in the body is only observed, to decide whether the floating button
 * counts as extended.
 */
#include "widgets/scaffold.h"

#include "widgets/buttons.h"
#include "widgets/dialog.h"
#include "widgets/floating_action_button.h"
#include "widgets/icons.h"
#include "widgets/loading_line.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace qv {

namespace {

// Chips in wrapping rows, 8 apart, 16 from every edge; nothing at all when empty.
class KeywordArea : public QWidget {
public:
    explicit KeywordArea(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("keywordArea"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void setChips(const QList<QWidget*>& chips) {
        qDeleteAll(chips_);
        chips_ = chips;
        for (QWidget* c : chips_) {
            c->setParent(this);
            c->show();
        }
        // Hiding the empty area makes the column layout give it no height at all.
        setVisible(!chips_.isEmpty());
        updateGeometry();
        // New chips need placing even when the area keeps its size, as no resize event comes then.
        place(width());
    }
    bool hasHeightForWidth() const override { return true; }
    // With apply false, place() only measures and moves no chip, which is why the const_cast
    // changes nothing.
    int heightForWidth(int w) const override { return const_cast<KeywordArea*>(this)->place(w, false); }
    QSize sizeHint() const override { return {200, heightForWidth(width() > 0 ? width() : 400)}; }
    const QList<QWidget*>& chips() const { return chips_; }

protected:
    void resizeEvent(QResizeEvent*) override { place(width()); }

private:
    // Sets the chips from left to right and returns the height they need. With w = 200 and chips
    // 100 and 80 wide, 32 high, the second would end at 124 + 80 = 204, past 184, so it starts a
    // new row at y = 56 and the height is 56 + 32 + 16 = 104.
    int place(int w, bool apply = true) {
        if (chips_.isEmpty()) return 0;
        int x = 16, y = 16, rowH = 0;
        for (QWidget* c : chips_) {
            const QSize s = c->sizeHint();
            // The first chip of a row never wraps, however wide it is, or it would leave an empty
            // row behind; its width is cut to w - 32 below instead.
            if (x > 16 && x + s.width() > w - 16) {
                x = 16;
                y += rowH + 8;
                rowH = 0;
            }
            if (apply) c->setGeometry(x, y, std::min(s.width(), std::max(0, w - 32)), s.height());
            x += s.width() + 8;
            rowH = std::max(rowH, s.height());
        }
        return y + rowH + 16;
    }
    QList<QWidget*> chips_;
};

// The bar area: the bar, with the loading line over its bottom edge.
class BarArea : public QWidget {
public:
    BarArea(QWidget* parent, LoadingLine* line) : QWidget(parent), line_(line) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        line->setParent(this);
    }
    // Takes the bar as a child but neither hides nor deletes the one before it; rebuildBar() and
    // setAppBar() see to that. A newly added child is stacked on top, so the loading line has to
    // be raised again.
    void setBar(QWidget* bar) {
        bar_ = bar;
        if (bar) {
            bar->setParent(this);
            bar->show();
        }
        line_->raise();
        updateGeometry();
        place();
    }
    // The bar's height at the area's width: a title that wraps makes it taller. The area stays fixed in
    // height; a width that changes the bar's height asks for a new layout.
    QSize sizeHint() const override { return {200, barHeight(width() > 0 ? width() : 360)}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent*) override {
        place();
        // Asks for a new layout only while the height differs from what the bar needs at this
        // width, so the exchange ends once they agree.
        if (barHeight(width()) != height()) updateGeometry();
    }
    // The bar asks again (its title changed): so does the area.
    bool event(QEvent* e) override {
        // The area has no layout of its own, so Qt posts the bar's geometry change here as a
        // LayoutRequest, and it has to be passed upwards by hand.
        if (e->type() == QEvent::LayoutRequest) updateGeometry();
        return QWidget::event(e);
    }

private:
    void place() {
        if (bar_) bar_->setGeometry(rect());
        // The line covers the lowest 4 pixels of the bar instead of taking room, so showing or
        // hiding it moves nothing.
        line_->setGeometry(0, height() - 4, width(), 4);
        line_->raise();
    }
    int barHeight(int w) const {
        if (!bar_) return 56;
        return bar_->hasHeightForWidth() ? bar_->heightForWidth(w) : bar_->sizeHint().height();
    }
    QPointer<QWidget> bar_;
    LoadingLine* line_;
};

} // namespace

CommonScaffoldBackActionProvider::CommonScaffoldBackActionProvider(QWidget* container,
                                                                   std::function<void()> action)
    : QObject(container), action_(std::move(action)) {}

CommonScaffoldBackActionProvider* CommonScaffoldBackActionProvider::attach(QWidget* container,
                                                                           std::function<void()> backAction) {
    // One provider per container: the old one is deleted before the new one becomes a child, so
    // of() cannot return a stale action.
    if (auto* old =
            container->findChild<CommonScaffoldBackActionProvider*>(QString(), Qt::FindDirectChildrenOnly))
        delete old;
    return new CommonScaffoldBackActionProvider(container, std::move(backAction));
}

CommonScaffoldBackActionProvider* CommonScaffoldBackActionProvider::of(const QWidget* w) {
    // The search begins at w itself and the nearest provider wins, so an inner container overrides
    // an outer one.
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (auto* b = p->findChild<CommonScaffoldBackActionProvider*>(QString(), Qt::FindDirectChildrenOnly))
            return b;
    return nullptr;
}

// ---- CommonScaffold ----------------------------------------------------------------------------------

CommonScaffold::CommonScaffold(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("commonScaffold"));
    loadingLine_ = new LoadingLine(ctx);
    loadingLine_->hide();
    barArea_ = new BarArea(this, loadingLine_);
    keywordArea_ = new KeywordArea(this);
    keywordArea_->hide();
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(barArea_);
    box->addWidget(keywordArea_);
    // Stands in for the body and keeps the bar at the top. setBody() counts on the last layout
    // item being either this stretch or the body.
    box->addStretch(1);
    // A back request during a search ends the search and is answered with false; otherwise the
    // guard answers true.
    Navigator::setBackGuard(this, [this] {
        if (!isSearching()) return true;
        handleExitSearching();
        return false;
    });
    connect(&ctx.theme(), &Theme::changed, this, [this] {
        // rebuildBar() sets the bar's background and icon colours from the theme, so it must run
        // again; a custom bar is left to its page.
        if (!customBar_) rebuildBar();
        update();
    });
    rebuildBar();
}

CommonScaffold* CommonScaffold::base(ViewContext& ctx, const QString& title, const QList<QWidget*>& actions,
                                     QWidget* body, QWidget* parent) {
    auto* s = new CommonScaffold(ctx, parent);
    s->setTitle(title);
    s->setActions(actions);
    s->setBody(body);
    return s;
}

void CommonScaffold::setTitle(const QString& title) {
    title_ = title;
    // During a search the title is only stored; rebuildBar() shows it when the search ends.
    if (bar_ && !isSearching()) bar_->setTitle(title);
}

void CommonScaffold::setBody(QWidget* body) {
    auto* box = static_cast<QVBoxLayout*>(layout());
    if (body_) {
        box->removeWidget(body_);
        body_->deleteLater();
    } else {
        delete box->takeAt(box->count() - 1); // the placeholder stretch
    }
    body_ = body;
    if (body) {
        box->addWidget(body, 1);
        // findChildren() does not include the body itself, so a body that is a scroll area is
        // hooked separately. Scroll areas added to the body later are not watched.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(body)) watchScrollArea(area);
        for (QAbstractScrollArea* area : body->findChildren<QAbstractScrollArea*>())
            watchScrollArea(area);
    } else {
        box->addStretch(1);
    }
    // A body parented just now would lie over the floating button.
    if (fab_) fab_->raise();
}

void CommonScaffold::setAppBar(QWidget* bar) {
    // Passing the current bar again must not delete it; null brings the built-in bar back.
    if (customBar_ && customBar_ != bar) customBar_->deleteLater();
    customBar_ = bar;
    rebuildBar();
}

void CommonScaffold::setActions(const QList<QWidget*>& actions) {
    // Actions that appear in the new list too are kept. deleteLater() lets an action replace the
    // list from within its own click handler.
    for (const auto& a : actions_)
        if (a && !actions.contains(a.data())) a->deleteLater();
    actions_.clear();
    for (QWidget* a : actions) {
        a->setParent(this);
        // Actions stay hidden children of the scaffold until the bar takes them, which does not
        // happen during a search or under a custom bar.
        a->hide();
        actions_.append(a);
    }
    rebuildBar();
}

void CommonScaffold::setLoading(bool loading) {
    loading_ = loading;
    loadingLine_->setVisible(loading);
}

void CommonScaffold::setFloatingActionButton(QWidget* fab) {
    if (fab_ && fab_ != fab) fab_->deleteLater();
    fab_ = fab;
    if (fab) {
        fab->setParent(this);
        fab->show();
        fab->raise();
    }
    placeOverlays();
}

void CommonScaffold::setSearchState(std::optional<AppBarSearchState> state) {
    // Compared with what the page set last, not with the live state that opening and closing
    // alter. Setting the same state again therefore leaves an open search open.
    if (state == pageSearchState_) return;
    pageSearchState_ = state;
    appBarState_ = AppBarState{state};
    rebuildBar();
}

void CommonScaffold::setOnKeywordsUpdate(std::function<void(const QStringList&)> onUpdate) {
    onKeywordsUpdate_ = std::move(onUpdate);
}

void CommonScaffold::addKeyword(const QString& keyword) {
    // A keyword is held once; adding it again rebuilds and reports nothing.
    if (keywords_.contains(keyword)) return;
    QStringList next = keywords_;
    next.append(keyword);
    publishKeywords(std::move(next));
}

void CommonScaffold::removeKeyword(const QString& keyword) {
    if (!keywords_.contains(keyword)) return;
    QStringList next = keywords_;
    next.removeAll(keyword);
    publishKeywords(std::move(next));
}

// The one path for keyword changes: the list is stored first, so the chips and the signal's
// receivers see the new one. The signal goes out at once, the onKeywordsUpdate_ callback later.
void CommonScaffold::publishKeywords(QStringList next) {
    keywords_ = std::move(next);
    rebuildKeywords();
    emit keywordsChanged(keywords_);
}

void CommonScaffold::rebuildKeywords() {
    QList<QWidget*> chips;
    for (const QString& k : keywords_) {
        auto* chip = new CommonChip(ctx_, k, ChipType::delete_);
        chip->setObjectName(QStringLiteral("keywordChip"));
        chip->setOnPressed([this, k] { removeKeyword(k); });
        chips.append(chip);
    }
    static_cast<KeywordArea*>(keywordArea_)->setChips(chips);
    // Told after the frame, also of an empty list.
    if (onKeywordsUpdate_) {
        QPointer<CommonScaffold> self(this);
        // The list is read when the timer fires, not when it is set: two keywords added in one go
        // give two calls, both with the full list.
        QTimer::singleShot(0, this, [self] {
            if (self && self->onKeywordsUpdate_) self->onKeywordsUpdate_(self->keywords_);
        });
    }
}

// Applies change to the live state and leaves pageSearchState_ as the page set it. Without a
// search state there is nothing to open or close, and the call does nothing.
void CommonScaffold::updateSearchState(
    const std::function<AppBarSearchState(const AppBarSearchState&)>& change) {
    if (!appBarState_.searchState) return;
    appBarState_.searchState = change(*appBarState_.searchState);
    rebuildBar();
}

void CommonScaffold::openSearch() {
    updateSearchState([](const AppBarSearchState& s) { return s.opened(); });
}

void CommonScaffold::handleExitSearching() {
    if (!isSearching()) return;
    if (searchField_) {
        // Blocking the field's signals keeps clear() from reporting the empty text, so onSearch
        // hears it once, from the call below, and hears it even if the field was already empty.
        const QSignalBlocker quiet(searchField_);
        searchField_->clear();
    }
    if (const auto& onSearch = appBarState_.searchState->onSearch) onSearch(QString());
    updateSearchState([](const AppBarSearchState& s) { return s.closed(); });
}

void CommonScaffold::rebuildBar() {
    // The block on closing is settled before the custom bar branch returns, so it follows the
    // search state with either kind of bar.
    const bool searching = isSearching();
    // While searching, closing the window or the close hot key does nothing.
    if (searching && !backBlock_)
        backBlock_ = new SystemBackBlock(ctx_, this);
    else if (!searching && backBlock_)
        delete backBlock_.data();
    if (customBar_) {
        if (bar_) {
            // deleteLater() acts only back in the event loop; until then the old bar would still
            // show.
            bar_->hide();
            bar_->deleteLater();
        }
        bar_ = nullptr;
        static_cast<BarArea*>(barArea_)->setBar(customBar_);
        return;
    }
    const Theme& t = ctx_.theme();
    // A rebuild in the middle of a search, from a theme change for instance, must keep the field,
    // or the typed text and the focus would be lost.
    const bool keepField = searching && searchField_;
    if (!bar_) {
        bar_ = new AppBar(ctx_);
        bar_->setObjectName(QStringLiteral("scaffoldBar"));
        static_cast<BarArea*>(barArea_)->setBar(bar_);
    }
    AppBar* bar = bar_;
    bar->setCenterTitle(false);
    // The page's actions are taken back before the bar changes; the bar's own buttons go with it.
    for (const auto& a : actions_)
        if (a) {
            a->setParent(this);
            a->hide();
        }
    const QColor searchGrey = t.isDark() ? QColor(0xBD, 0xBD, 0xBD) : QColor(0x75, 0x75, 0x75);

    if (searching) {
        auto* back =
            new CommonIconButton(ctx_, CommonIconButton::Kind::standard, icons::glyph(icons::arrowBack));
        back->setObjectName(QStringLiteral("searchBack"));
        back->setIconColor(searchGrey);
        connect(back, &QAbstractButton::clicked, this, [this] { handleExitSearching(); });
        bar->setLeading(back);
        if (!keepField) {
            auto* field = new QLineEdit;
            field->setObjectName(QStringLiteral("searchField"));
            field->setFrame(false);
            field->setPlaceholderText(ctx_.l10n().search());
            field->setFont(t.font(TextStyle::titleLarge));
            QPalette pal = field->palette();
            pal.setColor(QPalette::Base, Qt::transparent);
            pal.setColor(QPalette::Text, t.isDark() ? QColor(Qt::white) : QColor(0x21, 0x21, 0x21));
            pal.setColor(QPalette::PlaceholderText, searchGrey);
            field->setPalette(pal);
            connect(field, &QLineEdit::textChanged, this, [this](const QString& text) {
                // The callback is looked up at each change rather than captured, so a field that
                // outlives a rebuild reports to the current state's onSearch.
                if (appBarState_.searchState && appBarState_.searchState->onSearch)
                    appBarState_.searchState->onSearch(text);
            });
            searchField_ = field;
            bar->setTitleWidget(field);
            field->setFocus();
        }
        auto* close =
            new CommonIconButton(ctx_, CommonIconButton::Kind::standard, icons::glyph(icons::close));
        close->setObjectName(QStringLiteral("searchClose"));
        close->setIconColor(searchGrey);
        connect(close, &QAbstractButton::clicked, this, [this] {
            // With text in the field, the first click only empties it and the search stays open; a
            // click on an empty field closes the search without another call to onSearch.
            if (searchField_ && !searchField_->text().isEmpty()) {
                searchField_->clear(); // tells onSearch the empty text
                return;
            }
            updateSearchState([](const AppBarSearchState& s) { return s.closed(); });
        });
        bar->setActions({close});
        bar->setBackground(t.isDark() ? QColor(0x21, 0x21, 0x21) : QColor(Qt::white));
        // The title and the page's actions are left out during a search; the rebuild after it puts
        // them back.
        return;
    }

    // Coming out of a search, the field is taken from the bar and forgotten, so the next search
    // starts with a new, empty one.
    if (searchField_) {
        bar->setTitleWidget(nullptr);
        searchField_ = nullptr;
    }
    bar->setTitle(title_);
    bar->setBackground(t.color(SchemeRole::surface));
    // The lookup starts at the parent, so a provider attached to the scaffold itself is not
    // considered.
    const CommonScaffoldBackActionProvider* back = CommonScaffoldBackActionProvider::of(parentWidget());
    if (back && back->backAction()) {
        auto* button =
            new CommonIconButton(ctx_, CommonIconButton::Kind::standard, icons::glyph(icons::arrowBack));
        button->setObjectName(QStringLiteral("scaffoldBack"));
        QPointer<CommonScaffold> self(this);
        // The action is copied, so a click does not depend on the provider, which attach() may
        // have deleted by then.
        const std::function<void()> action = back->backAction();
        connect(button, &QAbstractButton::clicked, this, [self, action] {
            if (self) action();
        });
        bar->setImplyLeading(false);
        bar->setLeading(button);
    } else {
        bar->setLeading(nullptr);
        bar->setImplyLeading(true);
    }
    QList<QWidget*> actions;
    // Whether to add the button is read from the state the page set; it stands before the page's
    // own actions.
    if (appBarState_.searchState && pageSearchState_ && pageSearchState_->autoAddSearch) {
        auto* search =
            new CommonIconButton(ctx_, CommonIconButton::Kind::standard, icons::glyph(icons::search));
        search->setObjectName(QStringLiteral("searchOpen"));
        connect(search, &QAbstractButton::clicked, this, [this] { openSearch(); });
        actions.append(search);
    }
    for (const auto& a : actions_)
        if (a) actions.append(a);
    bar->setActions(actions);
}

// The constructor could only see the parent it was given, so each show works out the back button
// again. An open search or a custom bar is left untouched.
void CommonScaffold::showEvent(QShowEvent*) {
    // The back action comes from the container the page was put in.
    if (!customBar_ && !isSearching()) rebuildBar();
    placeOverlays();
}

void CommonScaffold::resizeEvent(QResizeEvent*) {
    placeOverlays();
}

// The floating button is outside the layout, so its place is computed anew on show and on resize.
// In a 400 by 600 scaffold a 56 by 56 button lands at (328, 528), 16 from the right and bottom
// edges.
void CommonScaffold::placeOverlays() {
    if (!fab_) return;
    const QSize s = fab_->sizeHint();
    fab_->setGeometry(width() - 16 - s.width(), height() - 16 - s.height(), s.width(), s.height());
    fab_->raise();
}

void CommonScaffold::watchScrollArea(QAbstractScrollArea* area) {
    // An area is hooked once; a second connection would handle each action twice.
    if (!area || watched_.contains(area)) return;
    watched_.append(area);
    area->viewport()->installEventFilter(this);
    area->installEventFilter(this);
    QScrollBar* bar = area->verticalScrollBar();
    // actionTriggered reports slider actions such as steps and drags but not setValue(), so a
    // value set by the program does not change the button.
    connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar](int action) {
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
        case QAbstractSlider::SliderPageStepAdd:
        case QAbstractSlider::SliderToMaximum:
            setFabExtended(false);
            break;
        case QAbstractSlider::SliderSingleStepSub:
        case QAbstractSlider::SliderPageStepSub:
        case QAbstractSlider::SliderToMinimum:
            setFabExtended(true);
            break;
        case QAbstractSlider::SliderMove:
            // Qt sends this signal when sliderPosition() is already new and value() still old, so
            // comparing them gives the direction: position 140 with value 100 is a move down, and
            // the button shrinks.
            if (bar->sliderPosition() != bar->value()) setFabExtended(bar->sliderPosition() < bar->value());
            break;
        default:
            break;
        }
    });
}

// Only watches: the wheel event is passed on, so the area scrolls as usual.
bool CommonScaffold::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Wheel) {
        const int dy = static_cast<QWheelEvent*>(e)->angleDelta().y();
        if (dy != 0) setFabExtended(dy > 0); // a wheel turned down scrolls towards the end
    }
    return QWidget::eventFilter(watched, e);
}

void CommonScaffold::setFabExtended(bool extended) {
    // Without a floating button the flag keeps its value, and repeated scrolling one way emits a
    // single signal.
    if (!fab_ || extended == fabExtended_) return;
    fabExtended_ = extended;
    emit fabExtendedChanged(extended);
}

CommonScaffold* CommonScaffold::of(const QWidget* w) {
    // Starts above w, so a scaffold asked about itself gets the one around it, if there is one.
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* s = qobject_cast<CommonScaffold*>(p)) return s;
    return nullptr;
}

bool CommonScaffold::fabExtendedFor(const QWidget* w) {
    const CommonScaffold* s = of(w);
    // Outside a scaffold nothing tracks scrolling, so the button counts as extended.
    return s ? s->fabExtended() : true;
}

} // namespace qv
