// The proxies page's group tabs and the picker sheet of its groups (declared with the page in
// proxies_view.h).

#include "views/proxies/proxies_view.h"

#include "providers/state/app_state_shell.h"
#include "providers/state/proxies_state.h"
#include "widgets/buttons.h"
#include "widgets/setting_cards.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <utility>

namespace qv {

namespace {
constexpr QChar kGlyphChevronDown(0xe313);
constexpr QChar kGlyphChevronRight(0xe5cc);
constexpr int kPickerGap = 8;
// Space before the first and after the last tab name; the picker below uses it as its margin as
// well.
constexpr qreal kTabPadding = 16;
// Space between two tab names. tabRect gives half of it to each neighbour.
constexpr qreal kTabGap = 24;
} // namespace

// ---- Tabs ------------------------------------------------------------------------------------------

ProxyGroupTabs::ProxyGroupTabs(ViewContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx),
      more_(new CommonIconButton(ctx, CommonIconButton::Kind::standard, QString(kGlyphChevronRight), this)) {
    setObjectName(QStringLiteral("proxyGroupTabs"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    more_->setObjectName(QStringLiteral("proxyGroupMore"));
    more_->hide();
    // The callback is looked up at the click, so the owner may set or replace onMore after
    // construction.
    connect(more_, &QAbstractButton::clicked, this, [this] {
        if (onMore) onMore();
    });
    bindState(ctx, viewModeProvider, this, [this](ViewMode mode) {
        more_->setGlyph(QString(mode == ViewMode::mobile ? kGlyphChevronDown : kGlyphChevronRight));
    });
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    // Tab positions are measured in the theme's font, so a change of metrics needs them measured
    // again, and the fixed height announced again. This passes names_ to setNames by reference, so
    // setNames must not clear names_ before it has copied its argument.
    connect(&ctx.theme(), &Theme::metricsChanged, this, [this] {
        setNames(names_);
        updateGeometry();
    });
}

QSize ProxyGroupTabs::sizeHint() const {
    // Only the height matters much here, as the width expands: a line height of 20 gives 48.
    return {400, int(std::ceil(ctx_.theme().lineHeight(TextStyle::titleSmall) + 28))};
}

// Measures each name once and stores its place in the unscrolled row; painting and hit testing
// subtract scroll_. Names 40 and 60 wide start at 16 and 80, and the row ends at 156 with its
// padding. The measuring must come before clampScroll and placeMore, which depend on it.
void ProxyGroupTabs::setNames(const QStringList& names) {
    names_ = names;
    lefts_.clear();
    widths_.clear();
    const QFontMetricsF fm(ctx_.theme().font(TextStyle::titleSmall));
    qreal x = kTabPadding;
    for (const QString& n : names_) {
        const qreal w = fm.horizontalAdvance(n);
        lefts_.append(x);
        widths_.append(w);
        x += w + kTabGap;
    }
    // When the list gets shorter than the current index, the first tab becomes current, or none
    // (-1) in an empty list. onPicked is not called for this.
    if (current_ >= names_.size()) current_ = names_.isEmpty() ? -1 : 0;
    clampScroll();
    placeMore();
    update();
}

// Whether the row with its plain end padding is wider than the bar.
bool ProxyGroupTabs::overflows() const {
    // Must not ask contentWidth, which itself calls overflows and adds room for the button. The
    // row of 156 from the example overflows a bar of 150.
    return !names_.isEmpty() && lefts_.last() + widths_.last() + kTabPadding > width();
}

// The more button's place at the end: its width and the fade before it.
qreal ProxyGroupTabs::endRoom() const {
    // Taken from the size hint, not the geometry, so it holds before the button has been placed.
    return more_->sizeHint().width() + kTabPadding;
}

qreal ProxyGroupTabs::contentWidth() const {
    if (names_.isEmpty()) return 0;
    // While the row overflows, its end keeps room for the more button, so that the last tab can be seen.
    return lefts_.last() + widths_.last() + kTabPadding + (overflows() ? endRoom() : 0);
}

void ProxyGroupTabs::placeMore() {
    const QSize s = more_->sizeHint();
    more_->setGeometry(width() - s.width(), (height() - s.height()) / 2, s.width(), s.height());
    // The visibility depends on both names and width, which is why setNames and resizeEvent each
    // end up here.
    more_->setVisible(overflows());
}

void ProxyGroupTabs::clampScroll() {
    // The inner max keeps the upper bound from going negative when the row fits, since std::clamp
    // needs its bounds in order; scroll_ is then 0.
    scroll_ = std::clamp<qreal>(scroll_, 0, std::max<qreal>(0, contentWidth() - width()));
}

// Scrolls just far enough to show the tab with its padding, clear of the more button. With a
// button 40 wide, the second tab of the example needs 80 + 60 + 16 + 56 = 212, so a bar of 150
// scrolls to 62. The right edge is tested last and wins when a tab is too wide for both.
void ProxyGroupTabs::ensureVisible(int index) {
    if (index < 0 || index >= names_.size()) return;
    const qreal left = lefts_[index] - kTabPadding;
    const qreal right = lefts_[index] + widths_[index] + kTabPadding + (overflows() ? endRoom() : 0);
    if (left < scroll_) scroll_ = left;
    if (right > scroll_ + width()) scroll_ = right - width();
    clampScroll();
}

// Does not call onPicked, so the owner can use it to answer a pick or follow the state without a
// loop. An index outside the list scrolls nothing and leaves no tab underlined.
void ProxyGroupTabs::setCurrent(int index) {
    current_ = index;
    ensureVisible(index);
    update();
}

// Half the gap on each side makes neighbours touch without overlapping: unscrolled, the example's
// tabs span 4 to 68 and 68 to 152. An invalid index gives an empty rectangle.
QRectF ProxyGroupTabs::tabRect(int index) const {
    if (index < 0 || index >= names_.size()) return {};
    return QRectF(lefts_[index] - scroll_ - kTabGap / 2, 0, widths_[index] + kTabGap, height());
}

void ProxyGroupTabs::resizeEvent(QResizeEvent*) {
    clampScroll();
    // A new width brings the current tab back into view, even if the user had scrolled away from
    // it.
    ensureVisible(current_);
    placeMore();
}

void ProxyGroupTabs::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& theme = ctx_.theme();
    const QFont f = theme.font(TextStyle::titleSmall);
    p.setFont(f);
    for (int i = 0; i < names_.size(); ++i) {
        const QRectF r(lefts_[i] - scroll_, 0, widths_[i], height());
        if (r.right() < 0 || r.left() > width()) continue;
        p.setPen(i == current_ ? theme.color(SchemeRole::primary)
                               : theme.color(SchemeRole::onSurfaceVariant));
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, names_[i]);
        if (i == current_) {
            p.setPen(Qt::NoPen);
            p.setBrush(theme.color(SchemeRole::primary));
            p.drawRoundedRect(QRectF(r.left(), height() - 3, r.width(), 3), 1.5, 1.5);
        }
    }
    if (overflows()) {
        // Under the more button: almost clear at its start, the page's surface a tenth of the way in.
        const QColor surface = theme.color(SchemeRole::surface);
        const qreal room = endRoom();
        QLinearGradient fade(width() - room, 0, width(), 0);
        fade.setColorAt(0, opacity10(surface));
        fade.setColorAt(0.1, surface);
        // The button is a child widget, so it is painted after this and lies over the fade.
        p.fillRect(QRectF(width() - room, 0, room, height()), fade);
    }
}

void ProxyGroupTabs::mouseReleaseEvent(QMouseEvent* e) {
    // Tabs continue under the fade, so without this a release beside the button could pick a name
    // that cannot be seen.
    if (overflows() && e->position().x() >= width() - endRoom()) return; // under the fade
    for (int i = 0; i < names_.size(); ++i)
        if (tabRect(i).contains(e->position())) {
            // Only reports the tab; the underline moves when the owner calls setCurrent. The loop
            // must end here, as the callback may replace the names.
            if (onPicked) onPicked(i);
            return;
        }
}

void ProxyGroupTabs::wheelEvent(QWheelEvent* e) {
    const QPoint d = e->angleDelta();
    // The axis with the larger movement counts, so a plain vertical wheel scrolls the row
    // sideways. A usual notch of 120 moves it by 60.
    scroll_ -= (std::abs(d.x()) > std::abs(d.y()) ? d.x() : d.y()) / 2.0;
    clampScroll();
    update();
}

// ---- Group picker ----------------------------------------------------------------------------------

namespace {
// The cards in rows as wide as the sheet, each row centred, kPickerGap apart both ways.
class ProxyGroupWrap : public QWidget {
public:
    explicit ProxyGroupWrap(QWidget* parent) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // The scroll area looks at this flag in the size policy to decide whether to ask
        // heightForWidth for the content's height.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void setCards(QList<SettingTextCard*> cards) {
        cards_ = std::move(cards);
        updateGeometry();
        // New cards need placing at once: the width may stay the same, and then no resize event
        // would do it.
        place(width());
    }
    bool hasHeightForWidth() const override { return true; }
    // Runs the same pass as the real placement without moving a card, so the height announced
    // matches the layout.
    int heightForWidth(int w) const override { return place(w, false); }
    QSize sizeHint() const override { return {328, heightForWidth(328)}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(width()); }

private:
    // Returns the height needed for a width. At 328 the inner width is 296: cards of 100 and 120
    // make a row of 228 starting at x = 50, and a third of 90 would need 326, so it goes to the
    // next row. With cards 40 high, the two rows take 120 including margins.
    int place(int width, bool apply = true) const {
        const int inner = width - 2 * int(kTabPadding);
        int y = int(kTabPadding);
        for (qsizetype i = 0; i < cards_.size();) {
            // One row: as many cards as fit, centred.
            qsizetype end = i;
            int rowW = 0, rowH = 0;
            while (end < cards_.size()) {
                const QSize s = cards_[end]->sizeHint();
                const int w = std::min(s.width(), inner);
                // The first card of a row is taken whatever its width, already cut to the inner
                // width above. This ensures that each pass uses up at least one card and the loop
                // ends.
                if (end > i && rowW + kPickerGap + w > inner) break;
                rowW += (end > i ? kPickerGap : 0) + w;
                rowH = std::max(rowH, s.height());
                ++end;
            }
            int x = int(kTabPadding) + (inner - rowW) / 2;
            for (qsizetype k = i; k < end; ++k) {
                const QSize s = cards_[k]->sizeHint();
                const int w = std::min(s.width(), inner);
                // The row's height is used for all its cards, so shorter ones stretch to match the
                // tallest.
                if (apply) cards_[k]->setGeometry(x, y, w, rowH);
                x += w + kPickerGap;
            }
            y += rowH + kPickerGap;
            i = end;
        }
        // Removes the gap added after the last row; with no cards there was none, and only the two
        // margins remain.
        if (!cards_.isEmpty()) y -= kPickerGap;
        return y + int(kTabPadding);
    }
    QList<SettingTextCard*> cards_;
};
} // namespace

ProxyGroupPicker::ProxyGroupPicker(ViewContext& ctx, std::function<void(const QString&)> onChosen,
                                   QWidget* parent)
    : QScrollArea(parent), ctx_(ctx), onChosen_(std::move(onChosen)) {
    setObjectName(QStringLiteral("proxyGroupPicker"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    content_ = new ProxyGroupWrap(this);
    content_->setAutoFillBackground(false);
    setWidget(content_);
    // Bound last, since setNames creates its cards inside content_.
    bindState(ctx, proxiesTabControllerStateProvider, this,
              [this](const VM2<QList<QString>, std::optional<QString>>& s) { setNames(s.a, s.b); });
}

void ProxyGroupPicker::setNames(const QStringList& names, const std::optional<QString>& current) {
    // A choice is stored while its card's press is still running, and comes straight back here: with the
    // same groups only the selection moves, and replaced cards go once that press has returned.
    if (names == names_ && names.size() == cards_.size()) {
        // With no current group the comparison is false for every name, so no card stays selected.
        for (qsizetype i = 0; i < cards_.size(); ++i)
            cards_[i]->setSelected(current == names_[i]);
        return;
    }
    for (SettingTextCard* card : std::as_const(cards_)) {
        // Deletion waits for the event loop, and until then the old cards are still children of
        // content_; hiding them keeps them from showing among the new ones.
        card->hide();
        card->deleteLater();
    }
    cards_.clear();
    names_ = names;
    for (const QString& name : names) {
        auto* card = new SettingTextCard(
            ctx_, name, current == name,
            [this, name] {
                // The name is captured by copy, so it outlives a change of names_, while onChosen_
                // is read at the press, so setOnChosen also takes effect for existing cards.
                if (onChosen_) onChosen_(name);
            },
            content_);
        card->setObjectName(QStringLiteral("proxyGroupCard"));
        // A child added to a parent that is already visible stays hidden until it is shown.
        card->show();
        cards_.append(card);
    }
    // The header knows content_ only as a QWidget because the wrap class is local to this file.
    // The cast relies on the constructor having created a ProxyGroupWrap.
    static_cast<ProxyGroupWrap*>(content_)->setCards(cards_);
    updateGeometry();
}

QSize ProxyGroupPicker::sizeHint() const {
    return content_->sizeHint();
}

void ProxyGroupPicker::resizeEvent(QResizeEvent* e) {
    QScrollArea::resizeEvent(e);
    // The rows may break differently at the new width, so the content's height has to be asked for
    // again.
    content_->updateGeometry();
}

} // namespace qv
