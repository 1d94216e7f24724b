/*
 * Builds the page that lists the advanced tools. Most fixed rows lead to a route that is looked up
 * in the screen registry, and after them comes one container whose rows are generated from
 * moreToolsSelectorStateProvider. When that state changes only the container is refilled, while
 * the fixed rows and the scaffold stay in place. Titles and descriptions are passed as functions
 * that read the catalogue, not as finished strings.
 */
#include "views/tools/advanced_tools_view.h"

#include "enum/enum_traits.h"
#include "providers/state/shell_state.h"
#include "views/tools/tools_rows.h"
#include "views/tools/tools_view.h"
#include "widgets/home_labels.h"
#include "widgets/list_delegates.h"
#include "widgets/list_item.h"
#include "widgets/list_section.h"
#include "widgets/scaffold.h"
#include "widgets/screen_registry.h"
#include "widgets/screen_routes.h"
#include "widgets/scroll_bar.h"
#include "widgets/view_context.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace qv {

AdvancedToolsView::AdvancedToolsView(ViewContext& ctx, const ScreenRegistry& screens, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("advancedToolsView"));
    ViewContext* c = &ctx;
    // The navigation pages of the "more" place (the geo resources), one row each after the fixed ones, each
    // titled by its label's name as a catalogue key.
    auto* more = new QWidget;
    more->setObjectName(QStringLiteral("moreToolsItems"));
    // The generated rows get a column of their own inside a single list entry, so they can be
    // replaced without touching the list around them. With no margins or spacing they line up like
    // the fixed rows.
    auto* moreColumn = new QVBoxLayout(more);
    moreColumn->setContentsMargins(0, 0, 0, 0);
    moreColumn->setSpacing(0);
    // The state callback keeps this pointer and the rows' delegates receive it too, so the
    // registry must outlive the page.
    const ScreenRegistry* registry = &screens;
    bindState(ctx, moreToolsSelectorStateProvider, more,
              [c, registry, more, moreColumn](const MoreToolsSelectorState& s) {
                  // Empties the column before refilling it; otherwise each state change would add
                  // a second set of rows. A layout item does not own its widget, so both are
                  // deleted: removing the item alone would leave the old row as a child of the
                  // container.
                  while (QLayoutItem* item = moreColumn->takeAt(0)) {
                      delete item->widget();
                      delete item;
                  }
                  for (const NavigationItem& item : s.navigationItems) {
                      const PageLabel label = item.label;
                      const auto name = enumName(label);
                      // The length is passed explicitly, so the name need not end in a null
                      // character.
                      const QString key = QString::fromUtf8(name.data(), qsizetype(name.size()));
                      // Copied because the row's text function outlives the state object that this
                      // loop reads from.
                      const std::optional<QString> description = item.description;
                      // The key serves twice: a label named "resources" would give a row called
                      // "more_resources", titled with the catalogue text for "resources". An item
                      // without a description passes an empty function.
                      ListItem* row = toolsRow(
                          *c, QStringLiteral("more_") + key, navigationIconGlyph(item.icon).unicode(),
                          [c, key] { return c->l10n().text(key); },
                          description ? ToolsText([c, description] { return c->l10n().text(*description); })
                                      : ToolsText());
                      const Screen* screen = registry->find(label);
                      // An item whose label has no registered screen still gets its row, but
                      // disabled and with an empty delegate.
                      row->setEnabled(screen != nullptr);
                      // A main page, pushed here as a page.
                      OpenDelegate d;
                      if (screen) {
                          d.screens = registry;
                          d.route = screen->route;
                          d.asPage = true;
                      }
                      row->setDelegate(d);
                      row->setParent(more);
                      moreColumn->addWidget(row);
                  }
              });
    // The loopback tool is a Windows program started elevated; this build has no way to start it, so its
    // row stays disabled.
    const QList<QWidget*> rows = {
        toolsPageRow(
            ctx, screens, QStringLiteral("applicationItem"), toolsGlyph::settings, routes::kApplication,
            [c] { return c->l10n().application(); }, [c] { return c->l10n().applicationDesc(); }),
        toolsPageRow(
            ctx, screens, QStringLiteral("configItem"), toolsGlyph::build, routes::kConfig,
            [c] { return c->l10n().basicConfig(); }, [c] { return c->l10n().basicConfigDesc(); }),
        toolsPageRow(
            ctx, screens, QStringLiteral("backupItem"), toolsGlyph::backup, routes::kBackup,
            [c] { return c->l10n().backupAndRestore(); }, [c] { return c->l10n().backupAndRestoreDesc(); }),
        toolsPageRow(
            ctx, screens, QStringLiteral("hotkeyItem"), toolsGlyph::keyboard, routes::kHotKeys,
            [c] { return c->l10n().hotkeyManagement(); }, [c] { return c->l10n().hotkeyManagementDesc(); }),
        toolsActionRow(
            ctx, QStringLiteral("loopbackItem"), toolsGlyph::lockOpen, [c] { return c->l10n().loopback(); },
            [c] { return c->l10n().loopbackDesc(); }, {}),
        toolsPageRow(
            ctx, screens, QStringLiteral("advancedConfigItem"), toolsGlyph::storage, routes::kAdvancedConfig,
            [c] { return c->l10n().advancedConfig(); }, [c] { return c->l10n().advancedConfigDesc(); }),
        more,
    };
    // The order of the rows is the order on the page, so the generated container has to stay last
    // to keep its rows below the fixed ones.
    QScrollArea* list = generateListView(rows);
    CommonScrollBar::attach(list, ctx.theme());
    if (QWidget* body = list->widget(); body && body->layout()) {
        QMargins m = body->layout()->contentsMargins();
        // Raises the bottom margin to at least 20: a margin of 8 becomes 20, one of 32 is kept.
        m.setBottom(std::max(m.bottom(), 20));
        body->layout()->setContentsMargins(m);
    }
    auto* scaffold = CommonScaffold::base(ctx, ctx.l10n().advancedTools(), {}, list, this);
    onRetranslate(ctx, scaffold, [&ctx, scaffold] { scaffold->setTitle(ctx.l10n().advancedTools()); });
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(scaffold);
}

// Finds fixed and generated rows alike, the latter by their "more_" names, and gives null for an
// unknown name. A pointer to a generated row is valid only until the next state change, which
// deletes and rebuilds those rows.
ListItem* AdvancedToolsView::entry(const QString& name) const {
    return findChild<ListItem*>(name);
}

} // namespace qv
