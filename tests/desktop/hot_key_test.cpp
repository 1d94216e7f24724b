/*
 * Checks the labels of keyboard keys and the hot keys that work while no window has the focus.
 * Without an X display, a binding is remembered but refused with a reason. With one, key presses
 * sent to an X server must reach the right handler, and two clients on that server compete for the
 * same combination.
 */
#include "packages/hot_key.h"

#include "base/keyboard_key.h"
#include "support/test_support.h"
#include "support/x_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using qv::KeyboardModifier;

TEST(KeyLabels, EveryKnownKeyAndTheUnknownOnes) {
    namespace K = qv::KeyboardKeyExt;
    EXPECT_EQ(K::knownKeyLabels().size(), 83);
    // Both control keys, 0x700e0 and 0x700e4, share one label. The full code counts: 0x70004 is A,
    // but 0x4 alone is unknown. Letters run in order, so 0x7000e, ten after A, is the K used
    // below.
    const std::pair<quint32, const char16_t*> cases[] = {
        {0x70004, u"A"},   {0x7001d, u"Z"},  {0x7001e, u"1"},       {0x70027, u"0"},
        {0x70031, u"\\"},  {0x70034, u"\""}, {0x70035, u"`"},       {0x70039, u"CAPSLOCK"},
        {0x70045, u"F12"}, {0x7004f, u"→"},  {0x700e0, u"CTRL"},    {0x700e4, u"CTRL"},
        {0x700e3, u"WIN"}, {0x12, u"FN"},    {0x70049, u"Unknown"}, {0x4, u"Unknown"}};
    for (const auto& [key, text] : cases)
        EXPECT_EQ(K::label(key), QString::fromUtf16(text)) << std::hex << key;
    EXPECT_EQ(K::knownKeyLabels().first().second, QStringLiteral("A"));
    EXPECT_EQ(K::knownKeyLabels().last().second, QStringLiteral("FN"));
}

TEST(HotKeyPlatforms, WithoutAnXDisplayBindingsAreKeptAndReportedNotRegistered) {
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    // The variable is changed only around this call and put back at once, so later tests see the
    // real session.
    auto platform = qv::HotKeyPlatform::detect();
    if (wayland.isNull())
        qunsetenv("WAYLAND_DISPLAY");
    else
        qputenv("WAYLAND_DISPLAY", wayland);
    EXPECT_FALSE(platform->isAvailable());
    EXPECT_TRUE(platform->unavailableReason().contains(QStringLiteral("Wayland")));
    QString reason;
    EXPECT_FALSE(platform->registerHotKey(
        {0x70004, {KeyboardModifier::control}, QStringLiteral("id")}, [] {}, &reason));
    EXPECT_EQ(reason, platform->unavailableReason());
    // The cast relies on detect having returned the unavailable form. The refused binding is still
    // kept there.
    EXPECT_EQ(static_cast<qv::UnavailableHotKeys&>(*platform).kept().size(), 1);
}

TEST(HotKeyPlatforms, X11GrabsReachTheHandlerWhileNoWindowIsShown) {
    qvtest::XServer x;
    ASSERT_FALSE(x.display().isEmpty()) << x.whyNot().toStdString();
    qv::X11HotKeys keys(x.display());
    ASSERT_TRUE(keys.isAvailable()) << keys.unavailableReason().toStdString();

    int pressed = 0, other = 0;
    QString reason;
    ASSERT_TRUE(keys.registerHotKey(
        {0x7000e, {KeyboardModifier::control, KeyboardModifier::alt}, QStringLiteral("k")},
        [&] { ++pressed; }, &reason))
        << reason.toStdString();
    ASSERT_TRUE(keys.registerHotKey(
        {0x7003e, {KeyboardModifier::shift}, QStringLiteral("f5")}, [&] { ++other; }, &reason));
    x.press(QStringLiteral("ctrl+alt+k"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return pressed == 1; }));
    // Num Lock held does not matter; the key alone or with other modifiers is not the hot key.
    x.press(QStringLiteral("Num_Lock"));
    // X reports Num Lock as a modifier, so a grab for exactly Ctrl and Alt would miss this press.
    x.press(QStringLiteral("ctrl+alt+k"));
    x.press(QStringLiteral("Num_Lock"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return pressed == 2; }));
    // The two wrong combinations go first. Once the right one has arrived, a count of 1 shows that
    // they were not taken for it.
    x.press(QStringLiteral("F5"));
    x.press(QStringLiteral("ctrl+F5"));
    x.press(QStringLiteral("shift+F5"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return other == 1; }));
    EXPECT_EQ(pressed, 2);

    // Another program holding the combination: not registered, with the reason.
    qv::X11HotKeys second(x.display());
    // A second connection to the same server, so the refusal comes from the grab that keys still
    // holds.
    EXPECT_FALSE(second.registerHotKey(
        {0x7000e, {KeyboardModifier::control, KeyboardModifier::alt}, {}}, [] {}, &reason));
    EXPECT_TRUE(reason.contains(QStringLiteral("another program")));
    EXPECT_FALSE(keys.registerHotKey(
        {0x70004, {KeyboardModifier::fn}, {}}, [] {}, &reason));
    EXPECT_FALSE(keys.registerHotKey(
        {0x700ff, {KeyboardModifier::control}, {}}, [] {}, &reason));

    // Released: the key no longer reaches the handler, and others may take it.
    keys.unregisterAll();
    int taken = 0;
    ASSERT_TRUE(second.registerHotKey(
        {0x7000e, {KeyboardModifier::control, KeyboardModifier::alt}, {}}, [&] { ++taken; }, &reason));
    x.press(QStringLiteral("ctrl+alt+k"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return taken == 1; }));
    EXPECT_EQ(pressed, 2);
}
