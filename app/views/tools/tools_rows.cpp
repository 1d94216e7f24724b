/*
 * Builds the rows of the tools pages from one base row: an icon plus a title and subtitle supplied
 * as functions, which are called again when the language changes. The page row and the action row
 * add a target to it, and both are disabled when that target does not exist.
 */
#include "views/tools/tools_rows.h"

#include "widgets/list_delegates.h"
#include "widgets/list_item.h"
#include "widgets/screen_registry.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QPainter>

namespace qv {

ToolsIcon::ToolsIcon(ViewContext& ctx, char16_t glyph, QWidget* parent)
    : QWidget(parent), ctx_(ctx), glyph_(glyph) {
    setFixedSize(24, 24);
    // Lets clicks on the icon reach the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void ToolsIcon::setColor(std::optional<QColor> color) {
    color_ = color;
    update();
}

void ToolsIcon::setDot(std::optional<QColor> dot) {
    dot_ = dot;
    update();
}

void ToolsIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = ctx_.theme();
    // The fallback colour is looked up at each paint, so an icon without its own colour follows
    // the theme.
    QColor c = color_.value_or(t.color(SchemeRole::onSurfaceVariant));
    if (!isEnabled()) c.setAlphaF(0.38);
    p.setFont(Theme::iconFont(22));
    p.setPen(c);
    p.drawText(rect(), Qt::AlignCenter, QString(QChar(glyph_)));
    if (dot_) {
        p.setPen(Qt::NoPen);
        p.setBrush(*dot_);
        // The centre is (20, 4) with radius 4 in the 24 by 24 icon, so the dot touches the top and
        // right edges without being clipped.
        p.drawEllipse(QPointF(width() - 4, 4), 4, 4);
    }
}

ListItem* toolsRow(ViewContext& ctx, const QString& name, char16_t glyph, ToolsText title,
                   ToolsText subtitle) {
    auto* row = new ListItem(ctx);
    row->setObjectName(name);
    row->setLeading(new ToolsIcon(ctx, glyph));
    onRetranslate(ctx, row, [row, title, subtitle] {
        row->setTitle(title());
        // Calling an empty std::function throws, so a missing subtitle becomes an empty string.
        // The title has no such check and must be given.
        row->setSubtitle(subtitle ? subtitle() : QString());
    });
    return row;
}

ListItem* toolsPageRow(ViewContext& ctx, const ScreenRegistry& screens, const QString& name, char16_t glyph,
                       QLatin1StringView route, ToolsText title, ToolsText subtitle) {
    ListItem* row = toolsRow(ctx, name, glyph, std::move(title), std::move(subtitle));
    const QString path = route;
    // Looked up once, when the row is built: a screen registered later does not enable it.
    const bool present = screens.find(path) != nullptr;
    row->setEnabled(present);
    OpenDelegate d;
    if (present) {
        // Pushed over the hub as a page, also a main page's or a panel's (the logs, the account's).
        d.screens = &screens;
        d.route = path;
        d.asPage = true;
    }
    row->setDelegate(d);
    return row;
}

ListItem* toolsActionRow(ViewContext& ctx, const QString& name, char16_t glyph, ToolsText title,
                         ToolsText subtitle, std::function<void()> action) {
    ListItem* row = toolsRow(ctx, name, glyph, std::move(title), std::move(subtitle));
    // Tested before the move below, which leaves the function in an unspecified state.
    row->setEnabled(bool(action));
    if (action) row->setOnTap(std::move(action));
    return row;
}

} // namespace qv
