// The client's own pages the tools hub opens, over the real settings state: application settings.

#include "gui/config/config_frame.h"
#include "views/tools/application_setting_view.h"
#include "widgets/list_delegates.h"

#include <QDir>

using namespace qv;

namespace {

const AppSettingProps& appOf(ConfigFrame& f) {
    return f.state().read(appSettingProvider);
}

void toggle(ListItem* row) {
    std::get<SwitchDelegate>(row->delegate()).onChanged(!std::get<SwitchDelegate>(row->delegate()).value);
}

} // namespace

TEST(ApplicationSettings, EachSwitchWritesOnlyItsOwnFieldAndFollowsChangesMadeElsewhere) {
    ConfigFrame f;
    f.state().notifier(appSettingProvider).update([](AppSettingProps a) {
        a.locale = QStringLiteral("ja");
        a.developerMode = true;
        return a;
    });
    auto* view = f.show(new ApplicationSettingView(f.ctx));
    const struct {
        const char* row;
        bool AppSettingProps::*field;
    } switches[] = {{"minimizeOnExit", &AppSettingProps::minimizeOnExit},
                    {"autoLaunch", &AppSettingProps::autoLaunch},
                    {"silentLaunch", &AppSettingProps::silentLaunch},
                    {"autoRun", &AppSettingProps::autoRun},
                    {"isAnimateToPage", &AppSettingProps::isAnimateToPage},
                    {"openLogs", &AppSettingProps::openLogs},
                    {"closeConnections", &AppSettingProps::closeConnections},
                    {"onlyStatisticsProxy", &AppSettingProps::onlyStatisticsProxy},
                    {"autoCheckUpdate", &AppSettingProps::autoCheckUpdate}};
    for (const auto& s : switches) {
        ListItem* row = view->row(QString::fromLatin1(s.row));
        ASSERT_TRUE(row) << s.row;
        const AppSettingProps before = appOf(f);
        EXPECT_EQ(std::get<SwitchDelegate>(row->delegate()).value, before.*s.field) << s.row;
        row->tap(); // a tap on the row writes the negated value, as the switch does
        AppSettingProps expected = before;
        expected.*s.field = !(before.*s.field);
        EXPECT_EQ(appOf(f), expected) << s.row << ": only its field changes";
        toggle(row);
        EXPECT_EQ(appOf(f), before) << s.row;
    }
    EXPECT_EQ(appOf(f).locale, std::optional<QString>(QStringLiteral("ja")));

    // The tray changes start at login elsewhere; the row shows it at once.
    f.state().notifier(appSettingProvider).update([](AppSettingProps a) {
        a.autoLaunch = true;
        return a;
    });
    EXPECT_TRUE(std::get<SwitchDelegate>(view->row("autoLaunch")->delegate()).value);
    EXPECT_EQ(view->row("autoLaunch")->title(), f.ctx.l10n().autoLaunch());
    EXPECT_EQ(view->row("autoLaunch")->subtitle(), f.ctx.l10n().autoLaunchDesc());
}
