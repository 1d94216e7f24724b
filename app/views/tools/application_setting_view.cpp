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
    const struct {
        const char* name;
        SettingsText::Key title;
        SettingsText::Key subtitle;
        bool A::*field;
    } switches[] = {
        {"minimizeOnExit", &L::minimizeOnExit, &L::minimizeOnExitDesc, &A::minimizeOnExit},
        {"autoLaunch", &L::autoLaunch, &L::autoLaunchDesc, &A::autoLaunch},
        {"silentLaunch", &L::silentLaunch, &L::silentLaunchDesc, &A::silentLaunch},
        {"autoRun", &L::autoRun, &L::autoRunDesc, &A::autoRun},
        {"isAnimateToPage", &L::tabAnimation, &L::tabAnimationDesc, &A::isAnimateToPage},
        {"openLogs", &L::logcat, &L::logcatDesc, &A::openLogs},
        {"closeConnections", &L::autoCloseConnections, &L::autoCloseConnectionsDesc, &A::closeConnections},
        {"onlyStatisticsProxy", &L::onlyStatisticsProxy, &L::onlyStatisticsProxyDesc,
         &A::onlyStatisticsProxy},
        {"autoCheckUpdate", &L::autoCheckUpdate, &L::autoCheckUpdateDesc, &A::autoCheckUpdate},
    };
    QList<QWidget*> rows;
    for (const auto& s : switches) {
        ListItem* row = page->switchRow(s.title, settingsField(s.field), SettingsText(s.subtitle));
        row->setObjectName(QString::fromLatin1(s.name));
        rows << row;
    }
    page->addSection(std::nullopt, rows);

    auto* scaffold = CommonScaffold::base(ctx, ctx.l10n().application(), {}, page, this);
    onRetranslate(ctx, scaffold, [&ctx, scaffold] { scaffold->setTitle(ctx.l10n().application()); });
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(scaffold);
}

ListItem* ApplicationSettingView::row(const QString& name) const {
    return page_->findChild<ListItem*>(name);
}

} // namespace qv
