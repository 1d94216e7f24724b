/*
 * Draws rules as rows in two kinds of list, one for choosing, editing and dragging them and one
 * for switching them on and off, and decides how a rule's target looks and whether its written
 * line reads back as the same rule. Each view has a RuleListModel and a delegate that paints from
 * the view's state. In the editable list the painting and the mouse handling share checkRect() and
 * infoRect(), so a tap hits what is drawn. Taps on rows leave as signals; the owner answers by
 * calling setRules() or setSelection() with the new state.
 */
#include "views/overrides/rule_item.h"

#include "l10n/app_localizations.h"
#include "models/error.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/icons.h"
#include "widgets/input_dialog.h"
#include "widgets/list_item.h"
#include "widgets/scroll_bar.h"
#include "widgets/text_audit.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <cmath>

namespace qv {

namespace {

constexpr int kRuleCheck = 24;
// This size goes through ap() before use, while the check box keeps its size in pixels.
constexpr int kRuleInfo = 16;

// The hue of c turned toward that of toward by half their difference, at most 15 degrees: a fixed colour
// (the green of DIRECT, the orange of REJECT) that sits with the scheme.
QColor harmonize(const QColor& c, const QColor& toward) {
    // A grey has no hue: hsvHueF() then gives -1 and the product is negative. There is nothing to
    // turn from or toward, so c stays as it is.
    const qreal from = c.hsvHueF() * 360, to = toward.hsvHueF() * 360;
    if (from < 0 || to < 0) return c;
    // The shorter way round the circle, from -180 to below 180. From 350 to 10 it is 10 - 350 +
    // 540 = 200, less 180 is 20: the turn is 10 and the new hue 0. From 120 to 260 it is 140, and
    // the half, 70, is cut to 15, which gives 135.
    qreal diff = std::fmod(to - from + 540.0, 360.0) - 180.0;
    const qreal turn = std::clamp(diff * 0.5, -15.0, 15.0);
    QColor out = QColor::fromHsvF(std::fmod(from + turn + 360.0, 360.0) / 360.0, c.hsvSaturationF(),
                                  c.valueF(), c.alphaF());
    return out;
}

// The rule's second slot as a row shows it: the provider of a rule set, the content otherwise.
QString ruleSecond(const Rule& rule) {
    // A missing value reads as an empty one, here and in ruleLast(), so ruleLineMismatch() sees no
    // difference between the two.
    return (rule.ruleAction == RuleAction::RULE_SET ? rule.ruleProvider : rule.content).value_or(QString());
}

// The last slot: the sub-rule of a SUB-RULE rule, the target otherwise.
QString ruleLast(const Rule& rule) {
    return (rule.ruleAction == RuleAction::SUB_RULE ? rule.subRule : rule.ruleTarget).value_or(QString());
}

QString actionName(RuleAction action) {
    const std::string_view name = enumName(action);
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

} // namespace

RuleTargetLook ruleTargetLook(const Rule& rule, bool matchAccepted, const RuleInvalidTest& invalid) {
    // The built-in names come before the test and count in any case, so "direct" looks like
    // DIRECT. A SUB_RULE rule skips them, because its last value names a sub-rule and not a
    // target.
    if (rule.ruleAction != RuleAction::SUB_RULE) {
        const QString target = rule.ruleTarget.value_or(QString()).toUpper();
        if (target == QLatin1String("DIRECT")) return RuleTargetLook::direct;
        if (target == QLatin1String("REJECT")) return RuleTargetLook::reject;
        // Where the list does not accept MATCH, the name goes on to the test like any other.
        if (target == QLatin1String("MATCH") && matchAccepted) return RuleTargetLook::match;
    }
    // Without a test no name can be confirmed, so each one that gets this far is shown as invalid.
    if (!invalid || invalid(rule)) return RuleTargetLook::invalid;
    return RuleTargetLook::valid;
}

QColor ruleTargetColor(const Theme& theme, RuleTargetLook look, const QColor& background) {
    const QColor primary = theme.color(SchemeRole::primary);
    QColor c;
    switch (look) {
    case RuleTargetLook::direct:
        c = harmonize(QColor(0x4c, 0xaf, 0x50), primary);
        break;
    case RuleTargetLook::reject:
        c = harmonize(QColor(0xff, 0x98, 0x00), primary);
        break;
    case RuleTargetLook::invalid:
        c = theme.color(SchemeRole::error);
        break;
    case RuleTargetLook::match:
    case RuleTargetLook::valid:
        // A scheme may come without a tertiary colour of its own; secondary then takes its place.
        c = theme.scheme().raw(SchemeRole::tertiary).isValid() ? theme.color(SchemeRole::tertiary)
                                                               : theme.color(SchemeRole::secondary);
        break;
    }
    // The background must be the face that is really behind the text, since the colour is adjusted
    // to it: a selected or hovered row can need another shade than a plain one.
    return contrastingOn(c, background);
}

QString ruleInvalidMessage(const AppLocalizations& l10n, const Rule& rule) {
    // The message names the same value that ruleLast() puts at the end of the row.
    if (rule.ruleAction == RuleAction::SUB_RULE) return l10n.invalidSubRule(rule.subRule.value_or(QString()));
    return l10n.invalidPolicy(rule.ruleTarget.value_or(QString()));
}

int ruleItemHeight(const Theme& theme) {
    // Two lines of text and 12 pixels, rounded up: line heights of 24 and 20 give 56. The number
    // is worked out on the first call and kept, so size hints and fitted lists count with the same
    // height.
    static const int height =
        int(std::ceil(theme.lineHeight(TextStyle::bodyLarge) + theme.lineHeight(TextStyle::bodyMedium) + 12));
    return height;
}

QString ruleLineMismatch(const AppLocalizations& l10n, const Rule& rule) {
    const QString line = rule.rawValue();
    bool same = false;
    try {
        // The written line is read back and compared value by value, and a difference returns the
        // message with the line in it. The id is only handed through and takes no part in the
        // comparison.
        const Rule back = Rule::parse(line, rule.id);
        // Flags can be left over from an earlier type. For a listed type that takes none they are
        // not compared, so they do not block the save; for an unlisted type they are.
        const bool params = rule.otherType || hasParams(rule.ruleAction);
        // For MATCH, ruleSecond() compares the content. saveCustomRule() has therefore copied the
        // target into it before this call.
        same = back.ruleAction == rule.ruleAction && back.otherType == rule.otherType &&
               ruleSecond(back) == ruleSecond(rule) && ruleLast(back) == ruleLast(rule) &&
               (!params || (back.src == rule.src && back.noResolve == rule.noResolve));
    } catch (const AppError&) {
        // A line that cannot be read at all counts as different.
        same = false;
    }
    return same ? QString() : l10n.ruleLineDiffers(line);
}

// ---- RuleListModel -------------------------------------------------------------------------------------

void RuleListModel::setRules(const QList<Rule>& rules) {
    // The key is the id as text, the same form in which selection_ and disabled_ hold their rules.
    setRecords(rules, [](const Rule& r) { return r.id.toString(); });
}

// ---- RuleListView --------------------------------------------------------------------------------------

class RuleItem final : public QStyledItemDelegate {
public:
    RuleItem(RuleListView& view) : QStyledItemDelegate(&view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // Until the view passes a real width, 300 stands in; the height does not depend on the
        // rule.
        return {option.rect.width() > 0 ? option.rect.width() : 300, ruleItemHeight(view_.ctx_.theme())};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Rule* rule = recordOf<Rule>(index);
        if (!rule) return;
        const Theme& t = view_.ctx_.theme();
        // The row count tells which rows are first and last, as those two are painted differently.
        const int row = index.row(), n = view_.model_->rowCount();
        const QRect card = option.rect.adjusted(view_.options_.sideMargin, 0, -view_.options_.sideMargin, 0);
        const bool selected = view_.selection_.contains(rule->id.toString());
        const RuleTargetLook look = view_.lookOf(*rule);
        const bool invalid = look == RuleTargetLook::invalid;
        const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
        const CardLook face = cardLook(t, CommonCardType::filled, selected, invalid, hovered);

        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        paintGroupRowCard(*p, t, card, face, hovered, row == 0, row == n - 1);

        // checkRect() carries 8 pixels of hit area on each side. They come off here, which leaves
        // the box of 24, and 3 more on each side leave 18 for the mark.
        const QRect check = view_.checkRect(row).adjusted(8, 8, -8, -8);
        paintGroupRowCheck(*p, t, QRectF(check).adjusted(3, 3, -3, -3), selected);

        // The target at the end, before it the information button of an invalid rule.
        const QFont mono = t.monoFont(TextStyle::bodyMedium), monoLarge = t.monoFont(TextStyle::bodyLarge);
        const QFontMetrics mm(mono);
        // The row is laid out from the right: each part moves end to the left, and the type and
        // content get what remains. On a card from 0 to 299 the box starts at 260 and end is 248;
        // an information button with a glyph of 16 moves it to 216.
        int end = check.left() - 12;
        if (const std::optional<QRect> info = view_.infoRect(row)) {
            p->setPen(t.color(SchemeRole::error));
            p->setFont(Theme::iconFont(t.ap(kRuleInfo)));
            p->drawText(*info, Qt::AlignCenter, icons::glyph(icons::info));
            end = info->left() - 8;
        }
        const QString target = ruleLast(*rule);
        // Rounded up with one pixel to spare, so a target that has enough room is not cut by a
        // fraction.
        const int targetWidth = int(std::ceil(QFontMetricsF(mono).horizontalAdvance(target))) + 1;
        // A long target gets at most half of the room, so the type and content are not pushed out:
        // with the card at 0 and end at 248 that is (248 - 16) / 2 = 116. On a very narrow row the
        // width stops at 0.
        const int targetRoom = std::max(0, std::min(targetWidth, (end - card.left() - 16) / 2));
        if (!target.isEmpty()) {
            const QRectF at(end - targetRoom, card.top(), targetRoom, card.height());
            const QColor colour = ruleTargetColor(t, look, face.background);
            p->setFont(mono);
            p->setPen(colour);
            p->drawText(at, Qt::AlignRight | Qt::AlignVCenter,
                        auditedElide(*p, QFontMetricsF(mono), target, at, colour, face.background));
        }

        // The type and the content at the start (plain text).
        const QRect text(card.left() + 16, card.top(), std::max(0, end - targetRoom - 12 - card.left() - 16),
                         card.height());
        const int th = QFontMetrics(monoLarge).height(), sh = mm.height();
        // The two lines are centred as one block: in a row of 56 with heights of 20 and 16 the
        // type starts 10 below the top and the content 30 below it.
        const int y = text.top() + (text.height() - th - sh) / 2;
        p->setFont(monoLarge);
        // The error colour of an invalid row reads on the selected face too.
        const QColor fore = contrastingOn(face.foreground == t.color(SchemeRole::onSurfaceVariant)
                                              ? t.color(SchemeRole::onSurface)
                                              : face.foreground,
                                          face.background);
        const QRectF typeAt(text.left(), y, text.width(), th),
            secondAt(text.left(), y + th, text.width(), sh);
        p->setPen(fore);
        // A rule of an unlisted type shows its own word instead of the name of its action.
        p->drawText(typeAt, Qt::AlignLeft | Qt::AlignVCenter,
                    auditedElide(*p, QFontMetricsF(monoLarge),
                                 rule->otherType ? *rule->otherType : actionName(rule->ruleAction), typeAt,
                                 fore, face.background));
        // Fading takes away some of the contrast that fore had, so the result is checked against
        // the face once more.
        const QColor dim = contrastingOn(opacity60(fore), face.background);
        p->setFont(mono);
        p->setPen(dim);
        p->drawText(secondAt, Qt::AlignLeft | Qt::AlignVCenter,
                    auditedElide(*p, QFontMetricsF(mono), ruleSecond(*rule), secondAt, dim, face.background));
        p->restore();
    }

    bool helpEvent(QHelpEvent* e, QAbstractItemView* v, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        const Rule* rule = recordOf<Rule>(index);
        if (!rule || e->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(e, v, option, index);
        // The whole content when the row cuts it.
        const QString second = ruleSecond(*rule);
        // The limit comes from the width of the row and not from the painted layout: in a row 400
        // wide, a content wider than 160 gets the tip.
        const QFontMetrics mm(view_.ctx_.theme().monoFont(TextStyle::bodyMedium));
        if (mm.horizontalAdvance(second) > option.rect.width() / 2 - 40) {
            QToolTip::showText(e->globalPos(), second, v);
            return true;
        }
        // Takes away a tip still open from another row. Returning true marks the event as handled.
        QToolTip::hideText();
        return true;
    }

private:
    RuleListView& view_;
};

RuleListView::RuleListView(ViewContext& ctx, Options options, QWidget* parent)
    : QListView(parent), ctx_(ctx), options_(std::move(options)), model_(new RuleListModel(this)) {
    setObjectName(QStringLiteral("ruleList"));
    setFrameShape(QFrame::NoFrame);
    CommonScrollBar::attach(this, ctx.theme());
    // The delegate picks the face of a row by State_MouseOver, so the view has to follow the mouse
    // without a pressed button.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // The selection of Qt is off because the chosen rows are kept in selection_ by rule id. They
    // stay with their rules when rows move.
    setSelectionMode(QAbstractItemView::NoSelection);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    // A drop goes between two rows and does not replace the row under it.
    setDragDropOverwriteMode(false);
    setDropIndicatorShown(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setUniformItemSizes(true);
    setModel(model_);
    setItemDelegate(new RuleItem(*this));
    connect(&ctx_.theme(), &Theme::changed, viewport(), qOverload<>(&QWidget::update));
    // A fitted list grows and shrinks with its rows; in the other mode refit() does nothing.
    connect(model_, &QAbstractItemModel::rowsInserted, this, &RuleListView::refit);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &RuleListView::refit);
}

void RuleListView::setRules(const QList<Rule>& rules) {
    model_->setRules(rules);
    // The first and last rows' corners follow the row count.
    viewport()->update();
}

void RuleListView::setSelection(const OrderedSet<QString>& selection) {
    // An unchanged selection costs no repaint.
    if (selection_ == selection) return;
    selection_ = selection;
    viewport()->update();
}

void RuleListView::setFitContent(bool fit) {
    fit_ = fit;
    // The list takes its full height and the page around it does the scrolling, so both bars are
    // off and the height is fixed.
    if (fit) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    refit();
}

void RuleListView::refit() {
    // Three rows of 56 make a list 168 high.
    if (fit_) setFixedHeight(model_->rowCount() * ruleItemHeight(ctx_.theme()));
}

QSize RuleListView::sizeHint() const {
    if (fit_) return {QListView::sizeHint().width(), model_->rowCount() * ruleItemHeight(ctx_.theme())};
    return QListView::sizeHint();
}

QRect RuleListView::cardRect(int row) const {
    // The rect is in viewport coordinates, like the mouse positions, so it serves for painting and
    // for hit tests.
    return visualRect(model_->index(row)).adjusted(options_.sideMargin, 0, -options_.sideMargin, 0);
}

QRect RuleListView::checkRect(int row) const {
    const QRect card = cardRect(row);
    // right() is the last pixel inside the card, hence the + 1. On a card from 0 to 299 the box
    // covers 260 to 283 with 16 pixels free after it, and the hit area 252 to 291.
    return QRect(card.right() - 16 - kRuleCheck + 1, card.center().y() - kRuleCheck / 2, kRuleCheck,
                 kRuleCheck)
        .adjusted(-8, -8, 8, 8);
}

RuleTargetLook RuleListView::lookOf(const Rule& rule) const {
    return ruleTargetLook(rule, options_.matchAccepted, options_.invalidTest);
}

std::optional<QRect> RuleListView::infoRect(int row) const {
    // Only a row that exists and looks invalid has the button. For others the painter keeps the
    // room for the target, and a release cannot hit it.
    if (row < 0 || row >= model_->rowCount() || lookOf(model_->at(row)) != RuleTargetLook::invalid)
        return std::nullopt;
    const int size = int(std::lround(ctx_.theme().ap(kRuleInfo)));
    // The glyph ends 12 pixels before the box: with a size of 16 and the box at 260 it covers 232
    // to 247, and the hit area 224 to 255.
    const QRect check = checkRect(row).adjusted(8, 8, -8, -8);
    // The hit area is larger than the glyph.
    return QRect(check.left() - 12 - size - 8, check.center().y() - size / 2 - 8, size + 16, size + 16);
}

void RuleListView::mousePressEvent(QMouseEvent* e) {
    pressAt_ = e->position().toPoint();
    QListView::mousePressEvent(e);
}

void RuleListView::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    const QModelIndex index = indexAt(at);
    const Rule* rule = recordOf<Rule>(index);
    // A drag must not count as a tap. Released 4 right and 3 down of the press the distance is 7
    // and it is a tap; with 4 and 4 it is 8 and no longer one.
    const bool tap = e->button() == Qt::LeftButton && (at - pressAt_).manhattanLength() < 8;
    QListView::mouseReleaseEvent(e);
    // A release beside the card, in the side margin, does nothing although it belongs to a row.
    if (!rule || !tap || !cardRect(index.row()).contains(at)) return;
    // A receiver of the signals may change the list, so they carry a copy and not a reference into
    // the model.
    const Rule chosen = *rule;
    const QString id = chosen.id.toString();
    // The hit areas of the button and the box can overlap, in the example above from 252 to 255,
    // and the button is asked first. Once a rule is selected, a tap anywhere on a card toggles the
    // selection, also on the button or the text.
    if (const std::optional<QRect> info = infoRect(index.row());
        info && info->contains(at) && selection_.isEmpty()) {
        emit infoRequested(chosen);
    } else if (checkRect(index.row()).contains(at) || !selection_.isEmpty()) {
        emit selectToggled(id);
    } else {
        emit editRequested(chosen);
    }
}

bool RuleListView::viewportEvent(QEvent* e) {
    // A wheel over a list that shows every row scrolls the page around it.
    if (fit_ && e->type() == QEvent::Wheel) {
        // Ignored and reported as not handled, the event goes on to the parent widget.
        e->ignore();
        return false;
    }
    return QListView::viewportEvent(e);
}

// ---- RuleStatusListView --------------------------------------------------------------------------------

class RuleStatusItem final : public QStyledItemDelegate {
public:
    RuleStatusItem(RuleStatusListView& view) : QStyledItemDelegate(&view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width() > 0 ? option.rect.width() : 300, ruleItemHeight(view_.ctx_.theme())};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Rule* rule = recordOf<Rule>(index);
        if (!rule) return;
        const Theme& t = view_.ctx_.theme();
        const int row = index.row(), n = view_.model_->rowCount();
        const bool on = view_.isEnabled(row);
        const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
        const CardLook face = cardLook(t, CommonCardType::filled, false, false, hovered);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        paintGroupRowCard(*p, t, option.rect, face, hovered, row == 0, row == n - 1);
        // The switch at the end, as the settings rows draw it.
        const QRectF track(option.rect.right() - 16 - 52 + 0.5, option.rect.center().y() - 16 + 0.5, 51, 31);
        p->setBrush(on ? t.color(SchemeRole::primary) : t.color(SchemeRole::surfaceContainerHighest));
        p->setPen(on ? QPen(Qt::NoPen) : QPen(t.color(SchemeRole::outline), 2));
        // The outline of a switch that is off is 2 wide and centred on its edge, so the shape is
        // drawn 1 pixel smaller on each side to stay within the track.
        p->drawRoundedRect(track.adjusted(on ? 0 : 1, on ? 0 : 1, on ? 0 : -1, on ? 0 : -1), 15.5, 15.5);
        const qreal d = on ? 24 : 16;
        p->setPen(Qt::NoPen);
        p->setBrush(on ? t.color(SchemeRole::onPrimary) : t.color(SchemeRole::outline));
        // The middle of the knob is 16 from the left of the track when off and 36 when on, where
        // the knob also grows from 16 to 24.
        p->drawEllipse(QPointF(track.left() + 16 + (on ? 20 : 0), track.center().y()), d / 2, d / 2);

        // The rule line, at most two lines, plain text.
        const QFont mono = t.monoFont(TextStyle::bodyMedium);
        const QFontMetrics mm(mono);
        // Leaves 16 pixels before the text and about as much before the track: in a row from 0 to
        // 299 the track starts at 231.5 and the text is 199 wide.
        const QRect text(option.rect.left() + 16, option.rect.top() + 4,
                         int(track.left()) - 16 - option.rect.left() - 16, option.rect.height() - 8);
        const QString line = rule->rawValue();
        // The longest start that fits, found by halving: a step back a character at a time measured the
        // line once per character on every paint of every row.
        const int firstLen = [&] {
            if (mm.horizontalAdvance(line) <= text.width()) return int(line.size());
            // A start of fits characters has room and one of over characters does not, and this
            // holds through each step. With 40 characters of which 25 fit, the tries are 20, 30,
            // 25, 27 and 26, and the search ends at 25.
            int fits = 0, over = int(line.size());
            while (over - fits > 1) {
                const int mid = (fits + over) / 2;
                (mm.horizontalAdvance(line.left(mid)) <= text.width() ? fits : over) = mid;
            }
            return fits;
        }();
        const QColor fore = t.color(SchemeRole::onSurface);
        const int lh = mm.height();
        const int lines = firstLen < line.size() ? 2 : 1;
        // The lines are centred together: in a text height of 48 with lines of 18, two lines start
        // 6 below the top and a single one 15.
        const QRectF firstAt(text.left(), text.top() + (text.height() - lines * lh) / 2.0, text.width(), lh);
        p->setFont(mono);
        p->setPen(fore);
        if (lines == 1) {
            p->drawText(firstAt, Qt::AlignLeft | Qt::AlignVCenter,
                        auditedElide(*p, QFontMetricsF(mono), line, firstAt, fore, face.background));
        } else {
            // The start has been measured to fit, so it is drawn as it is; only the second line
            // can be cut.
            const QString head = line.left(firstLen);
            auditText(*p, firstAt, head, fore, face.background);
            p->drawText(firstAt, Qt::AlignLeft | Qt::AlignVCenter, head);
            const QRectF secondAt = firstAt.translated(0, lh);
            p->drawText(
                secondAt, Qt::AlignLeft | Qt::AlignVCenter,
                auditedElide(*p, QFontMetricsF(mono), line.mid(firstLen), secondAt, fore, face.background));
        }
        p->restore();
    }

    bool helpEvent(QHelpEvent* e, QAbstractItemView* v, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        const Rule* rule = recordOf<Rule>(index);
        if (!rule || e->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(e, v, option, index);
        // Shown for each rule, whether or not its line was cut.
        QToolTip::showText(e->globalPos(), rule->rawValue(), v);
        return true;
    }

private:
    RuleStatusListView& view_;
};

RuleStatusListView::RuleStatusListView(ViewContext& ctx, QWidget* parent)
    : QListView(parent), ctx_(ctx), model_(new RuleListModel(this)) {
    setObjectName(QStringLiteral("ruleStatusList"));
    // In this list rules are switched and not moved.
    model_->reorderable = false;
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setUniformItemSizes(true);
    // The space around the rows belongs to the viewport, so the delegate paints the whole
    // option.rect and needs no side margin.
    setViewportMargins(16, 16, 16, 16);
    setModel(model_);
    setItemDelegate(new RuleStatusItem(*this));
    connect(&ctx_.theme(), &Theme::changed, viewport(), qOverload<>(&QWidget::update));
}

void RuleStatusListView::setRules(const QList<Rule>& rules, const OrderedSet<QString>& disabled) {
    model_->setRules(rules);
    disabled_ = disabled;
    // A change in disabled_ alone leaves the rules as they were, so the repaint is asked for here.
    viewport()->update();
}

bool RuleStatusListView::isEnabled(int row) const {
    // The set holds the rules that are off, so a rule it does not name is on. A row outside the
    // list counts as off.
    return row >= 0 && row < model_->rowCount() && !disabled_.contains(model_->at(row).id.toString());
}

void RuleStatusListView::mouseReleaseEvent(QMouseEvent* e) {
    const QModelIndex index = indexAt(e->position().toPoint());
    QListView::mouseReleaseEvent(e);
    // The signal only asks for the change: the switch looks the same until setRules() brings a new
    // disabled set.
    if (e->button() != Qt::LeftButton || !index.isValid()) return;
    // The switch and the rest of the row do the same: the opposite of what is shown.
    emit changed(model_->at(index.row()), !isEnabled(index.row()));
}

} // namespace qv
