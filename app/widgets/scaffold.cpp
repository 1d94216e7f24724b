#include "widgets/scaffold.h"

#include "widgets/buttons.h"
#include "widgets/dialog.h"
#include "widgets/icons.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QAbstractScrollArea>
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
constexpr int kLeadingWidth = 56;
constexpr int kTitleSpacing = 16;
} // namespace

// ---- genActions --------------------------------------------------------------------------------------

QHBoxLayout* genActions(const QList<QWidget*>& actions, int space) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < actions.size(); ++i) {
        if (i > 0) row->addSpacing(space);
        row->addWidget(actions[i], 0, Qt::AlignVCenter);
    }
    row->addSpacing(8);
    return row;
}

// ---- AppBar ------------------------------------------------------------------------------------------

AppBar::AppBar(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bgAnim_.setDuration(200);
    connect(&bgAnim_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&ctx.theme(), &Theme::metricsChanged, this, [this] {
        updateGeometry();
        relayout();
    });
}

void AppBar::setTitle(const QString& title) {
    title_ = title;
    update();
}

void AppBar::setTitleWidget(QWidget* w) {
    if (titleWidget_ && titleWidget_ != w) {
        titleWidget_->hide();
        titleWidget_->deleteLater();
    }
    titleWidget_ = w;
    if (w) {
        w->setParent(this);
        w->show();
    }
    relayout();
    update();
}

void AppBar::setLeading(QWidget* w) {
    if (leading_ && leading_ != w) {
        leading_->hide();
        leading_->deleteLater();
    }
    leading_ = w;
    if (w) {
        w->setParent(this);
        w->show();
    }
    updateImpliedLeading();
    relayout();
}

void AppBar::setActions(const QList<QWidget*>& actions) {
    // Old actions still on the bar go with it; those their owner took back stay theirs.
    for (const auto& a : actions_)
        if (a && !actions.contains(a.data()) && a->parent() == this) {
            a->hide();
            a->deleteLater();
        }
    actions_.clear();
    for (QWidget* a : actions) {
        a->setParent(this);
        a->show();
        actions_.append(a);
    }
    relayout();
}

void AppBar::setImplyLeading(bool imply) {
    implyLeading_ = imply;
    updateImpliedLeading();
    relayout();
}

void AppBar::setCenterTitle(bool centre) {
    centerTitle_ = centre;
    relayout();
    update();
}

void AppBar::setToolbarHeight(int h) {
    toolbarHeight_ = h;
    updateGeometry();
    relayout();
}

void AppBar::setBackground(const QColor& c) {
    const QColor from =
        bgSet_
            ? (bgAnim_.state() == QAbstractAnimation::Running ? bgAnim_.currentValue().value<QColor>() : bg_)
            : c;
    bg_ = c;
    bgAnim_.stop();
    if (bgSet_ && isVisible() && from != c) {
        bgAnim_.setStartValue(from);
        bgAnim_.setEndValue(c);
        bgAnim_.start();
    }
    bgSet_ = true;
    update();
}

void AppBar::setTitleFont(const QFont& f) {
    titleFont_ = f;
    update();
}

void AppBar::setTitleColor(const QColor& c) {
    titleColor_ = c;
    update();
}

void AppBar::setInset(int inset) {
    inset_ = inset;
    relayout();
}

QSize AppBar::sizeHint() const {
    return {kLeadingWidth * 2, toolbarHeight_};
}

void AppBar::showEvent(QShowEvent*) {
    updateImpliedLeading();
    relayout();
}

void AppBar::updateImpliedLeading() {
    bool want = false;
    Navigator* nav = nullptr;
    if (implyLeading_ && !leading_) {
        nav = Navigator::of(this);
        QWidget* root = nav ? nav->root() : nullptr;
        want = nav && nav->canPop() && root && root != this && !root->isAncestorOf(this);
    }
    if (want && !implied_) {
        implied_ = new CommonIconButton(ctx_, CommonIconButton::Kind::standard,
                                        icons::glyph(icons::arrowBack), this);
        implied_->setObjectName(QStringLiteral("appBarBack"));
        connect(static_cast<QAbstractButton*>(implied_.data()), &QAbstractButton::clicked, this, [this] {
            if (Navigator* n = Navigator::of(this)) n->back();
        });
        implied_->show();
    } else if (!want && implied_) {
        implied_->hide();
        implied_->deleteLater();
        implied_ = nullptr;
    }
}

void AppBar::resizeEvent(QResizeEvent*) {
    relayout();
}

QRect AppBar::titleRect() const {
    const bool hasLeading = leading_ || implied_;
    int left = inset_ + (hasLeading ? kLeadingWidth : 0) + kTitleSpacing;
    int right = width() - inset_;
    for (const auto& a : actions_)
        if (a) right = std::min(right, a->x());
    right -= kTitleSpacing;
    if (actions_.isEmpty()) right = width() - inset_ - kTitleSpacing;
    if (centerTitle_) {
        // Centred on the bar, narrowed symmetrically so it never runs under leading or actions.
        const int half = std::min(width() / 2 - left, right - width() / 2);
        left = width() / 2 - std::max(0, half);
        right = width() / 2 + std::max(0, half);
    }
    return QRect(left, 0, std::max(0, right - left), height());
}

void AppBar::relayout() {
    const int h = height();
    QWidget* lead = leading_ ? leading_.data() : implied_.data();
    if (lead) {
        const QSize s = lead->sizeHint();
        lead->setGeometry(inset_ + (kLeadingWidth - s.width()) / 2, (h - s.height()) / 2, s.width(),
                          s.height());
    }
    // Actions from the right: the final gap of 8, then each action with a gap of 4 before it.
    int x = width() - inset_ - 8;
    for (int i = int(actions_.size()) - 1; i >= 0; --i) {
        QWidget* a = actions_[i];
        if (!a) continue;
        const QSize s = a->sizeHint();
        x -= s.width();
        a->setGeometry(x, (h - s.height()) / 2, s.width(), s.height());
        x -= 4;
    }
    if (titleWidget_) {
        const QRect r = titleRect();
        const int th = std::min(h, std::max(titleWidget_->sizeHint().height(), int(h * 0.7)));
        titleWidget_->setGeometry(r.x(), (h - th) / 2, r.width(), th);
    }
}

void AppBar::paintEvent(QPaintEvent*) {
    const Theme& t = ctx_.theme();
    QPainter p(this);
    const QColor bg = bgAnim_.state() == QAbstractAnimation::Running ? bgAnim_.currentValue().value<QColor>()
                      : bgSet_                                       ? bg_
                                                                     : t.color(SchemeRole::surface);
    if (bg.alpha() > 0) p.fillRect(rect(), bg);
    if (titleWidget_ || title_.isEmpty()) return;
    const QFont f = titleFont_ ? *titleFont_ : t.font(TextStyle::titleLarge);
    p.setFont(f);
    p.setPen(titleColor_.isValid() ? titleColor_ : t.color(SchemeRole::onSurface));
    const QRect r = titleRect();
    const QString text = QFontMetrics(f).elidedText(title_, Qt::ElideRight, r.width());
    p.drawText(r, Qt::AlignVCenter | (centerTitle_ ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::TextSingleLine,
               text);
}

} // namespace qv

// ---- CommonScaffold ----------------------------------------------------------------------------------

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
        setVisible(!chips_.isEmpty());
        updateGeometry();
        place(width());
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return const_cast<KeywordArea*>(this)->place(w, false); }
    QSize sizeHint() const override { return {200, heightForWidth(width() > 0 ? width() : 400)}; }
    const QList<QWidget*>& chips() const { return chips_; }

protected:
    void resizeEvent(QResizeEvent*) override { place(width()); }

private:
    int place(int w, bool apply = true) {
        if (chips_.isEmpty()) return 0;
        int x = 16, y = 16, rowH = 0;
        for (QWidget* c : chips_) {
            const QSize s = c->sizeHint();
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
    QSize sizeHint() const override { return {200, bar_ ? bar_->sizeHint().height() : 56}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    void place() {
        if (bar_) bar_->setGeometry(rect());
        line_->setGeometry(0, height() - 4, width(), 4);
        line_->raise();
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
    if (auto* old =
            container->findChild<CommonScaffoldBackActionProvider*>(QString(), Qt::FindDirectChildrenOnly))
        delete old;
    return new CommonScaffoldBackActionProvider(container, std::move(backAction));
}

CommonScaffoldBackActionProvider* CommonScaffoldBackActionProvider::of(const QWidget* w) {
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (auto* b = p->findChild<CommonScaffoldBackActionProvider*>(QString(), Qt::FindDirectChildrenOnly))
            return b;
    return nullptr;
}

// ---- LoadingLine -------------------------------------------------------------------------------------

LoadingLine::LoadingLine(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("loadingLine"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    anim_.setDuration(1800);
    anim_.setLoopCount(-1);
    connect(&anim_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&ctx.render(), &RenderGate::activeChanged, this, [this] { sync(); });
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void LoadingLine::sync() {
    if (isVisible() && ctx_.render().active()) {
        if (anim_.state() != QAbstractAnimation::Running) anim_.start();
    } else {
        anim_.stop();
    }
}

void LoadingLine::showEvent(QShowEvent*) {
    sync();
}

void LoadingLine::hideEvent(QHideEvent*) {
    sync();
}

void LoadingLine::paintEvent(QPaintEvent*) {
    const Theme& t = ctx_.theme();
    QPainter p(this);
    p.fillRect(rect(), t.color(SchemeRole::secondaryContainer));
    // Two bars chase across the track.
    const qreal v = anim_.currentValue().isValid() ? anim_.currentValue().toReal() : 0;
    const qreal w = width();
    auto bar = [&](qreal start, qreal end) {
        const qreal a = std::clamp(start, 0.0, 1.0) * w, b = std::clamp(end, 0.0, 1.0) * w;
        if (b > a) p.fillRect(QRectF(a, 0, b - a, height()), t.color(SchemeRole::primary));
    };
    const QEasingCurve c = curves::legacyEase();
    bar(c.valueForProgress(std::clamp((v - 0.15) / 0.5, 0.0, 1.0)) * 1.4 - 0.4,
        c.valueForProgress(std::clamp(v / 0.5, 0.0, 1.0)) * 1.2);
    bar(c.valueForProgress(std::clamp((v - 0.6) / 0.4, 0.0, 1.0)) * 1.2 - 0.2,
        c.valueForProgress(std::clamp((v - 0.45) / 0.4, 0.0, 1.0)) * 1.1);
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
    box->addStretch(1);
    Navigator::setBackGuard(this, [this] {
        if (!isSearching()) return true;
        handleExitSearching();
        return false;
    });
    connect(&ctx.theme(), &Theme::changed, this, [this] {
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
        if (auto* area = qobject_cast<QAbstractScrollArea*>(body)) watchScrollArea(area);
        for (QAbstractScrollArea* area : body->findChildren<QAbstractScrollArea*>())
            watchScrollArea(area);
    } else {
        box->addStretch(1);
    }
    if (fab_) fab_->raise();
}

void CommonScaffold::setAppBar(QWidget* bar) {
    if (customBar_ && customBar_ != bar) customBar_->deleteLater();
    customBar_ = bar;
    rebuildBar();
}

void CommonScaffold::setActions(const QList<QWidget*>& actions) {
    for (const auto& a : actions_)
        if (a && !actions.contains(a.data())) a->deleteLater();
    actions_.clear();
    for (QWidget* a : actions) {
        a->setParent(this);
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
    if (state == pageSearchState_) return;
    pageSearchState_ = state;
    appBarState_ = AppBarState{state};
    rebuildBar();
}

void CommonScaffold::setOnKeywordsUpdate(std::function<void(const QStringList&)> onUpdate) {
    onKeywordsUpdate_ = std::move(onUpdate);
}

void CommonScaffold::addKeyword(const QString& keyword) {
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
        QTimer::singleShot(0, this, [self] {
            if (self && self->onKeywordsUpdate_) self->onKeywordsUpdate_(self->keywords_);
        });
    }
}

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
        const QSignalBlocker quiet(searchField_);
        searchField_->clear();
    }
    if (const auto& onSearch = appBarState_.searchState->onSearch) onSearch(QString());
    updateSearchState([](const AppBarSearchState& s) { return s.closed(); });
}

void CommonScaffold::rebuildBar() {
    const bool searching = isSearching();
    // While searching, closing the window or the close hot key does nothing.
    if (searching && !backBlock_)
        backBlock_ = new SystemBackBlock(ctx_, this);
    else if (!searching && backBlock_)
        delete backBlock_.data();
    if (customBar_) {
        if (bar_) {
            bar_->hide();
            bar_->deleteLater();
        }
        bar_ = nullptr;
        static_cast<BarArea*>(barArea_)->setBar(customBar_);
        return;
    }
    const Theme& t = ctx_.theme();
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
            if (searchField_ && !searchField_->text().isEmpty()) {
                searchField_->clear(); // tells onSearch the empty text
                return;
            }
            updateSearchState([](const AppBarSearchState& s) { return s.closed(); });
        });
        bar->setActions({close});
        bar->setBackground(t.isDark() ? QColor(0x21, 0x21, 0x21) : QColor(Qt::white));
        return;
    }

    if (searchField_) {
        bar->setTitleWidget(nullptr);
        searchField_ = nullptr;
    }
    bar->setTitle(title_);
    bar->setBackground(t.color(SchemeRole::surface));
    const CommonScaffoldBackActionProvider* back = CommonScaffoldBackActionProvider::of(parentWidget());
    if (back && back->backAction()) {
        auto* button =
            new CommonIconButton(ctx_, CommonIconButton::Kind::standard, icons::glyph(icons::arrowBack));
        button->setObjectName(QStringLiteral("scaffoldBack"));
        QPointer<CommonScaffold> self(this);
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

void CommonScaffold::showEvent(QShowEvent*) {
    // The back action comes from the container the page was put in.
    if (!customBar_ && !isSearching()) rebuildBar();
    placeOverlays();
}

void CommonScaffold::resizeEvent(QResizeEvent*) {
    placeOverlays();
}

void CommonScaffold::placeOverlays() {
    if (!fab_) return;
    const QSize s = fab_->sizeHint();
    fab_->setGeometry(width() - 16 - s.width(), height() - 16 - s.height(), s.width(), s.height());
    fab_->raise();
}

void CommonScaffold::watchScrollArea(QAbstractScrollArea* area) {
    if (!area || watched_.contains(area)) return;
    watched_.append(area);
    area->viewport()->installEventFilter(this);
    area->installEventFilter(this);
    QScrollBar* bar = area->verticalScrollBar();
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
            if (bar->sliderPosition() != bar->value()) setFabExtended(bar->sliderPosition() < bar->value());
            break;
        default:
            break;
        }
    });
}

bool CommonScaffold::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Wheel) {
        const int dy = static_cast<QWheelEvent*>(e)->angleDelta().y();
        if (dy != 0) setFabExtended(dy > 0); // a wheel turned down scrolls towards the end
    }
    return QWidget::eventFilter(watched, e);
}

void CommonScaffold::setFabExtended(bool extended) {
    if (!fab_ || extended == fabExtended_) return;
    fabExtended_ = extended;
    emit fabExtendedChanged(extended);
}

CommonScaffold* CommonScaffold::of(const QWidget* w) {
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* s = qobject_cast<CommonScaffold*>(p)) return s;
    return nullptr;
}

bool CommonScaffold::fabExtendedFor(const QWidget* w) {
    const CommonScaffold* s = of(w);
    return s ? s->fabExtended() : true;
}

// ---- CommonFloatingActionButton ----------------------------------------------------------------------

CommonFloatingActionButton::CommonFloatingActionButton(ViewContext& ctx, QString glyph, QString label,
                                                       QWidget* parent)
    : QAbstractButton(parent), ctx_(ctx), glyph_(std::move(glyph)), label_(std::move(label)) {
    setObjectName(QStringLiteral("floatingActionButton"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label_);
    size_.setDuration(200);
    size_.setEasingCurve(QEasingCurve::OutBack);
    opacity_.setDuration(200);
    size_.setStartValue(1.0);
    size_.setEndValue(1.0);
    opacity_.setStartValue(1.0);
    opacity_.setEndValue(1.0);
    connect(&size_, &QVariantAnimation::valueChanged, this, [this] {
        updateGeometry();
        if (auto* s = qobject_cast<CommonScaffold*>(parentWidget())) {
            const QSize hint = sizeHint();
            setGeometry(s->width() - 16 - hint.width(), s->height() - 16 - hint.height(), hint.width(),
                        hint.height());
        }
        update();
    });
    connect(&opacity_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&ctx.theme(), &Theme::metricsChanged, this, &QWidget::updateGeometry);
}

void CommonFloatingActionButton::setLabel(const QString& label) {
    label_ = label;
    setAccessibleName(label);
    updateGeometry();
    update();
}

void CommonFloatingActionButton::showEvent(QShowEvent*) {
    CommonScaffold* s = CommonScaffold::of(this);
    if (s == scaffold_) return;
    if (scaffold_) disconnect(scaffold_, nullptr, this, nullptr);
    scaffold_ = s;
    if (s) connect(s, &CommonScaffold::fabExtendedChanged, this, &CommonFloatingActionButton::follow);
    extended_ = CommonScaffold::fabExtendedFor(this);
    size_.stop();
    opacity_.stop();
    size_.setStartValue(extended_ ? 1.0 : 0.0);
    size_.setEndValue(extended_ ? 1.0 : 0.0);
    opacity_.setStartValue(extended_ ? 1.0 : 0.4);
    opacity_.setEndValue(extended_ ? 1.0 : 0.4);
}

void CommonFloatingActionButton::follow(bool extended) {
    if (extended == extended_) return;
    extended_ = extended;
    const qreal sizeNow = size_.currentValue().isValid() ? size_.currentValue().toReal() : (extended ? 0 : 1);
    const qreal opNow =
        opacity_.currentValue().isValid() ? opacity_.currentValue().toReal() : (extended ? 0.4 : 1);
    size_.stop();
    opacity_.stop();
    size_.setStartValue(sizeNow);
    size_.setEndValue(extended ? 1.0 : 0.0);
    opacity_.setStartValue(opNow);
    opacity_.setEndValue(extended ? 1.0 : 0.4);
    if (!ctx_.render().active()) {
        size_.setStartValue(size_.endValue());
        opacity_.setStartValue(opacity_.endValue());
    }
    size_.start();
    opacity_.start();
}

QSize CommonFloatingActionButton::sizeHint() const {
    const QFontMetrics fm(ctx_.theme().font(TextStyle::labelLarge));
    const qreal k = size_.currentValue().isValid() ? size_.currentValue().toReal() : 1.0;
    const int labelW = label_.isEmpty() ? 0 : 8 + fm.horizontalAdvance(label_);
    // Padding 16 all round, a 24 px icon, the label folding away.
    return {int(16 + 24 + std::max<qreal>(0, k * labelW) + 16), 56};
}

void CommonFloatingActionButton::paintEvent(QPaintEvent*) {
    const Theme& t = ctx_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor bg = t.color(SchemeRole::primaryContainer), fg = t.color(SchemeRole::onPrimaryContainer);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 2, -1, 0), 16, 16);
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -2), 16, 16);
    if (isDown() || underMouse()) {
        p.setBrush(isDown() ? opacity15(fg) : opacity10(fg));
        p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -2), 16, 16);
    }
    p.setPen(fg);
    p.setFont(Theme::iconFont(24));
    p.drawText(QRect(16, 0, 24, height() - 2), Qt::AlignCenter, glyph_);
    const qreal op = opacity_.currentValue().isValid() ? opacity_.currentValue().toReal() : 1.0;
    const QRect labelRect(16 + 24 + 8, 0, width() - (16 + 24 + 8) - 16, height() - 2);
    if (labelRect.width() <= 0) return;
    p.setOpacity(op);
    p.setFont(t.font(TextStyle::labelLarge));
    p.setClipRect(labelRect);
    p.drawText(QRect(labelRect.left(), labelRect.top(), 1000, labelRect.height()),
               Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, label_);
}

} // namespace qv
