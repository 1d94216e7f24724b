/*
 * Checks the element host in both directions against a bare StateContainer: values set on the
 * providers are read through the host, and calls on the host are read back from the providers. A
 * watch reports the current value as soon as it is made and later changes after that, so the lists
 * of seen values begin with an entry no change has caused. A watch lasts as long as its
 * ElementWatch handle.
 */
#include "app_element_host.h"
#include "providers/state/app_state_selection.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "support/test_support.h"

using namespace qv;

// The application's element host reads and writes the state the rest of the client sees.

TEST(AppElementHost, LayoutClassAndBackBlockAreTheState) {
    StateContainer state;
    AppElementHost host(state);
    state.notifier(viewSizeProvider).setValue({400, 700});
    EXPECT_TRUE(host.isMobileView());
    state.notifier(viewSizeProvider).setValue({1200, 700});
    EXPECT_EQ(host.viewMode(), ViewMode::desktop);

    // Blocks are counted, not switched: two blocks and one release leave one, and back is free
    // again after the second release.
    host.blockBack();
    host.blockBack();
    host.unblockBack();
    EXPECT_TRUE(state.read(backBlockProvider)); // the second blocker still holds
    host.unblockBack();
    EXPECT_FALSE(state.read(backBlockProvider));
    EXPECT_FALSE(host.showsMessages()); // no services, no shell dialogs
}

TEST(AppElementHost, ASelectionLivesWhileWatched) {
    StateContainer state;
    AppElementHost host(state);
    QList<OrderedSet<QString>> seen;
    ElementWatch watch = host.watchSelection(QStringLiteral("page"), [&](const auto& s) { seen << s; });
    host.setSelection(QStringLiteral("page"), OrderedSet<QString>{QStringLiteral("a"), QStringLiteral("b")});
    host.setSelection(QStringLiteral("other"), OrderedSet<QString>{QStringLiteral("x")});
    // One call came from starting the watch, with an empty set, and one from setting "page". The
    // set stored under "other" reaches no watcher of "page".
    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(seen[0].isEmpty());
    EXPECT_EQ(seen[1].values(), (QList<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(state.read(itemsProvider(QStringLiteral("page"))).size(), 2);
    watch.reset();
    EXPECT_TRUE(host.selection(QStringLiteral("page")).isEmpty()); // released with its last watcher
}

TEST(AppElementHost, ASeedSchemeFollowsTheConfiguredVariantButNotTheConfiguredColour) {
    StateContainer state;
    AppElementHost host(state);
    const QRgb seed = qRgb(0x20, 0x90, 0x40);
    QList<SchemeRoles> seen;
    ElementWatch watch = host.watchSeedScheme(seed, true, [&](const SchemeRoles& s) { seen << s; });
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0], buildScheme(seed, true, ThemeProps{}.schemeVariant));
    state.notifier(themeSettingProvider).update([](ThemeProps t) {
        t.primaryColor = 0xFF102030;
        return t;
    });
    // The scheme is built from the given seed, so a new primary colour changes nothing in it and
    // the watcher is not called.
    EXPECT_EQ(seen.size(), 1);
    state.notifier(themeSettingProvider).update([](ThemeProps t) {
        t.schemeVariant = ColorSchemeVariant::monochrome;
        return t;
    });
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[1], buildScheme(seed, true, ColorSchemeVariant::monochrome));
}
