/*
 * Builds the client's behaviour page from a table: each entry joins a title, a subtitle and one
 * field of the app settings, and a single loop turns the entries into switch rows of a page tied
 * to the settings provider. The page goes into a scaffold that fills the view, and its pointer is
 * kept so that rows can be found again by name.
 */
#include "views/tools/application_setting_view.h"

#include "providers/state/config_state.h"
#include "widgets/scaffold.h"
#include "widgets/settings_rows.h"
#include "widgets/view_context.h"

#include <QVBoxLayout>

namespace qv {

ApplicationSettingView::ApplicationSettingView(ViewContext& ctx, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("applicationSettingView"));
    using L = AppLocalizations;
    using A = AppSettingProps;
    auto* page = new SettingsPage<AppSetting>(ctx, appSettingProvider);
    page_ = page;
    // The rows appear in this table's order. Titles and subtitles are keys into the localizations,
    // not finished texts.
    const struct {
        SettingsText::Key title;
        SettingsText::Key subtitle;
        SettingsField<A, bool> field;
    } switches[] = {
        {&L::minimizeOnExit, &L::minimizeOnExitDesc, QV_SETTINGS_FIELD(A, minimizeOnExit)},
        {&L::autoLaunch, &L::autoLaunchDesc, QV_SETTINGS_FIELD(A, autoLaunch)},
        {&L::silentLaunch, &L::silentLaunchDesc, QV_SETTINGS_FIELD(A, silentLaunch)},
        {&L::autoRun, &L::autoRunDesc, QV_SETTINGS_FIELD(A, autoRun)},
        {&L::tabAnimation, &L::tabAnimationDesc, QV_SETTINGS_FIELD(A, isAnimateToPage)},
        {&L::logcat, &L::logcatDesc, QV_SETTINGS_FIELD(A, openLogs)},
        {&L::autoCloseConnections, &L::autoCloseConnectionsDesc, QV_SETTINGS_FIELD(A, closeConnections)},
        {&L::onlyStatisticsProxy, &L::onlyStatisticsProxyDesc, QV_SETTINGS_FIELD(A, onlyStatisticsProxy)},
        {&L::autoCheckUpdate, &L::autoCheckUpdateDesc, QV_SETTINGS_FIELD(A, autoCheckUpdate)},
    };
    QList<QWidget*> rows;
    for (const auto& s : switches)
        rows << page->switchRow(s.title, s.field, SettingsText(s.subtitle));
    page->addSection(std::nullopt, rows);

    auto* scaffold = CommonScaffold::base(ctx, ctx.l10n().application(), {}, page, this);
    // The scaffold got its title as finished text, so a change of language has to set it anew.
    onRetranslate(ctx, scaffold, [&ctx, scaffold] { scaffold->setTitle(ctx.l10n().application()); });
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(scaffold);
}

// Searches the page's descendants by object name; null when no row bears the name.
ListItem* ApplicationSettingView::row(const QString& name) const {
    return page_->findChild<ListItem*>(name);
}

} // namespace qv
