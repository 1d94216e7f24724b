#pragma once

// The rows that the tools hub and its advanced list share: the icon glyphs, the leading icon, and the rows
// that open a page or run an operation.

#include <QColor>
#include <QLatin1StringView>
#include <QWidget>

#include <functional>
#include <optional>

namespace qv {

class ListItem;
class ScreenRegistry;
class ViewContext;

// Material icon code points of the hub's rows.
namespace toolsGlyph {
inline constexpr char16_t cloudSync = 0xeb5a, shoppingBag = 0xf1cc, supportAgent = 0xf0e2, account = 0xe853,
                          gift = 0xe8f6, campaign = 0xef49, dataUsage = 0xe1af, bug = 0xe868,
                          tickets = 0xe638, article = 0xef42, tour = 0xef75, route = 0xf184,
                          language = 0xe894, palette = 0xe40a, tune = 0xe429, developer = 0xe1b0,
                          info = 0xe88e, update = 0xe923, logout = 0xe9ba, settings = 0xe8b8, build = 0xe869,
                          backup = 0xe864, keyboard = 0xe312, lockOpen = 0xe898, storage = 0xe1db,
                          refresh = 0xe5d5, check = 0xe5ca, public_ = 0xe80b;
}

// A row's leading icon: a glyph of the icon font, in a colour of its own when given, with an optional dot.
class ToolsIcon : public QWidget {
public:
    ToolsIcon(ViewContext& ctx, char16_t glyph, QWidget* parent = nullptr);
    void setColor(std::optional<QColor> color);
    void setDot(std::optional<QColor> dot);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ViewContext& ctx_;
    char16_t glyph_;
    std::optional<QColor> color_;
    std::optional<QColor> dot_;
};

using ToolsText = std::function<QString()>;

// A row with the glyph as its icon, the title and the subtitle read again on a change of language.
ListItem* toolsRow(ViewContext& ctx, const QString& name, char16_t glyph, ToolsText title,
                   ToolsText subtitle = {});
// A row that opens the registered screen of a route as a page; disabled while no screen has that route.
ListItem* toolsPageRow(ViewContext& ctx, const ScreenRegistry& screens, const QString& name, char16_t glyph,
                       QLatin1StringView route, ToolsText title, ToolsText subtitle = {});
// A row whose tap runs an operation; disabled without one.
ListItem* toolsActionRow(ViewContext& ctx, const QString& name, char16_t glyph, ToolsText title,
                         ToolsText subtitle, std::function<void()> action);

} // namespace qv
