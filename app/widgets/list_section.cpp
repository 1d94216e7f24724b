/*
 * Places and paints a section's header and assembles rows into the flat widget list a scroll area
 * shows. The header's actions are child widgets that relayout positions from the right, while the
 * title and subtitle are painted by hand in the space left of them. textWidth repeats that spacing
 * arithmetic, so that heightForWidth can work out how far the subtitle wraps before anything is
 * placed; a change to a gap has to be made in relayout, textWidth and paintEvent together.
 * generateSection returns widgets that still need a parent, which generateListView gives them.
 */
#include "widgets/list_section.h"

#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qv {

QMargins listHeaderPadding(const ViewContext& ctx) {
    const Theme& t = ctx.theme();
    return QMargins(int(t.mAp(16)), int(t.mAp(24)), int(t.mAp(8)), int(t.mAp(8)));
}

ListHeader::ListHeader(ViewContext& ctx, QString title, QWidget* parent)
    : QWidget(parent), ctx_(ctx), title_(std::move(title)) {
    setObjectName(QStringLiteral("listHeader"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&ctx.theme(), &Theme::metricsChanged, this, &QWidget::updateGeometry);
}

void ListHeader::setTitle(const QString& title) {
    title_ = title;
    updateGeometry();
    update();
}

void ListHeader::setSubTitle(const QString& subTitle) {
    subTitle_ = subTitle;
    updateGeometry();
    update();
}

// Takes over the given widgets, which must not be null. A widget in both the old and the new list
// is kept, so the same action can be passed again; one that was dropped is deleted.
void ListHeader::setActions(const QList<QWidget*>& actions) {
    for (const auto& a : actions_)
        if (a && !actions.contains(a.data())) {
            // Hidden at once, because deleteLater acts only when control is back in the event
            // loop.
            a->hide();
            a->deleteLater();
        }
    actions_.clear();
    for (QWidget* a : actions) {
        a->setParent(this);
        // setParent hides a widget, so it has to be shown again.
        a->show();
        actions_.append(a);
    }
    updateGeometry();
    relayout();
}

void ListHeader::setPadding(const QMargins& padding) {
    padding_ = padding;
    updateGeometry();
    relayout();
}

QSize ListHeader::sizeHint() const {
    // Before the first layout there is no width to wrap the subtitle in, so 200 stands in for it.
    return {200, heightForWidth(width() > 0 ? width() : 200)};
}

int ListHeader::textWidth(int w) const {
    const QMargins pad = padding_.value_or(listHeaderPadding(ctx_));
    // As relayout places them: the actions 4 apart before a final gap of 8, then 36 to the text.
    int actionsW = 0;
    for (const auto& a : actions_)
        if (a) actionsW += a->sizeHint().width() + (actionsW ? 4 : 8 + 36);
    // Two actions 40 wide in a header of 400 with side paddings 16 and 8 take 40 + 44 and 40 + 4,
    // together 128, which leaves 400 - 24 - 128 = 248. At least 1 is returned, however narrow the
    // header.
    return std::max(1, w - pad.left() - pad.right() - actionsW);
}

int ListHeader::subTitleHeight(int textWidth) const {
    if (subTitle_.isEmpty()) return 0;
    const Theme& t = ctx_.theme();
    const int line = int(std::ceil(t.lineHeight(TextStyle::bodySmall)));
    // The height of 100000 is just room enough that only the width limits the wrapping.
    const QRect wrapped = QFontMetrics(t.font(TextStyle::bodySmall))
                              .boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, subTitle_);
    return std::max(line, wrapped.height());
}

int ListHeader::heightForWidth(int w) const {
    const Theme& t = ctx_.theme();
    const QMargins pad = padding_.value_or(listHeaderPadding(ctx_));
    const int textH = int(std::ceil(t.lineHeight(TextStyle::labelLarge))) + subTitleHeight(textWidth(w));
    int actionH = 0;
    for (const auto& a : actions_)
        if (a) actionH = std::max(actionH, a->sizeHint().height());
    return pad.top() + std::max(textH, actionH) + pad.bottom();
}

void ListHeader::resizeEvent(QResizeEvent*) {
    relayout();
}

void ListHeader::relayout() {
    const QRect inner = rect().marginsRemoved(padding_.value_or(listHeaderPadding(ctx_)));
    // The actions at the right end, 4 apart, then the final gap of 8.
    int x = inner.right() + 1 - 8;
    // Runs from last to first, so the list reads left to right on screen and its last action is
    // the rightmost. Actions deleted elsewhere have become null and leave no gap.
    for (int i = int(actions_.size()) - 1; i >= 0; --i) {
        QWidget* a = actions_[i];
        if (!a) continue;
        const QSize s = a->sizeHint();
        x -= s.width();
        a->setGeometry(x, inner.top() + (inner.height() - s.height()) / 2, s.width(), s.height());
        x -= 4;
    }
}

void ListHeader::paintEvent(QPaintEvent*) {
    const Theme& t = ctx_.theme();
    QPainter p(this);
    QRect inner = rect().marginsRemoved(padding_.value_or(listHeaderPadding(ctx_)));
    // Uses the places relayout gave the actions; the minimum ends up 36 left of the leftmost one.
    for (const auto& a : actions_)
        if (a) inner.setRight(std::min(inner.right(), a->x() - 36));
    QFont title = t.font(TextStyle::labelLarge);
    title.setWeight(QFont::DemiBold);
    const int titleH = int(std::ceil(t.lineHeight(TextStyle::labelLarge)));
    const int subH = subTitleHeight(inner.width());
    // Title and subtitle are centred as one block: in an inner height of 48, a title of 20 and a
    // subtitle of 16 start 6 below the top.
    const int top = inner.top() + (inner.height() - titleH - subH) / 2;
    p.setFont(title);
    p.setPen(opacity80(t.color(SchemeRole::onSurfaceVariant)));
    p.drawText(QRect(inner.left(), top, inner.width(), titleH),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(title).elidedText(title_, Qt::ElideRight, inner.width()));
    if (subH) {
        const QFont f = t.font(TextStyle::bodySmall);
        p.setFont(f);
        p.setPen(t.color(SchemeRole::outline));
        p.drawText(QRect(inner.left(), top + titleH, inner.width(), subH),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, subTitle_);
    }
}

namespace {
// The thinnest divider between rows: a hairline in the outline-variant colour.
class ZeroDivider : public QWidget {
public:
    explicit ZeroDivider(ViewContext& ctx) : ctx_(ctx) {
        setObjectName(QStringLiteral("divider"));
        setFixedHeight(1);
        connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), opacity50(ctx_.theme().color(SchemeRole::outlineVariant)));
    }

private:
    ViewContext& ctx_;
};
} // namespace

// Three separated rows with a title come back as six widgets: header, row, divider, row, divider,
// row. An empty items list gives an empty result even with a title. The header and dividers have
// no parent yet, so the caller must put them in a layout or delete them.
QList<QWidget*> generateSection(ViewContext& ctx, const QList<QWidget*>& items, bool isFirst, bool separated,
                                std::optional<QString> title) {
    QList<QWidget*> out;
    if (!items.isEmpty() && title) {
        auto* header = new ListHeader(ctx, *title);
        QMargins pad = listHeaderPadding(ctx);
        if (isFirst) pad.setTop(int(ctx.theme().ap(8)));
        header->setPadding(pad);
        out << header;
    }
    for (int i = 0; i < items.size(); ++i) {
        if (i > 0 && separated) out << new ZeroDivider(ctx);
        out << items[i];
    }
    return out;
}
QScrollArea* generateListView(const QList<QWidget*>& items) {
    auto* area = new QScrollArea;
    area->setObjectName(QStringLiteral("listView"));
    area->setFrameShape(QFrame::NoFrame);
    // Lets the column follow the viewport's width, which rows whose height depends on their width
    // need.
    area->setWidgetResizable(true);
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* box = new QVBoxLayout(column);
    box->setContentsMargins(0, 0, 0, 16);
    box->setSpacing(0);
    for (QWidget* w : items)
        box->addWidget(w);
    // Takes up the spare height when the rows are shorter than the viewport, so they stay at the
    // top unstretched.
    box->addStretch(1);
    area->setWidget(column);
    area->viewport()->setAutoFillBackground(false);
    return area;
}

} // namespace qv
