#pragma once

// The account-and-settings hub of a signed-in user: the account and subscription cards, the shop and support
// shortcuts, the service's pages, help, the everyday settings (routing, language, theme), the advanced
// settings list, About, the version and sign-out. An entry that opens a page finds it in the screen registry
// by its route; an entry whose page or operation nothing provides yet is shown disabled.

#include "base/state.h"
#include "views/tools/tools_subscription_card.h"
#include "widgets/screen_routes.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

namespace qv {

class AppLocalizations;
class CommonButton;
class ListItem;
class ScreenRegistry;
class ViewContext;

// The labels of the language choices: "Default" for none, the language's own name, else its text form.
QString toolsLocaleLabel(const AppLocalizations& l10n, const std::optional<QString>& locale);

class ToolsView : public QWidget {
    Q_OBJECT
public:
    ToolsView(ViewContext& ctx, const ScreenRegistry& screens, QWidget* parent = nullptr);
    // An entry by its object name (e.g. "advancedItem", "aboutItem", "localeItem").
    ListItem* entry(const QString& name) const;
    ToolsSubscriptionCard* subscription() const { return subscription_; }
    bool versionChecking() const { return checking_; }
    // The version row's tap: one update check at a time.
    void checkVersion();
    // The sign-out row's tap: the confirmation, then the end of the session.
    QCoro::Task<void> signOut();
    // The routing row's tap: the sheet of the two modes.
    void openRouting();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    ViewContext& ctx_;
    ToolsSubscriptionCard* subscription_ = nullptr;
    bool checking_ = false;
};

} // namespace qv
