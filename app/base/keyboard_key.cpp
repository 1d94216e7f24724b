/*
 * Translates between toolkit key events, key usages and the names shown for them. buildLabels
 * makes the ordered list once, knownKeyLabels hands it out, and label searches a hash filled from
 * that list. usageOfQtKey goes the other way in, from a Qt key to a usage that label can name. The
 * tables are function-local statics, built on first use and then only read, so the two directions
 * agree only as long as their usage numbers are kept in step.
 */
#include "base/keyboard_key.h"

#include <QHash>

namespace qv::KeyboardKeyExt {

namespace {

// The tables below hold just the usage within the page; this is added on the way out, so 0x04
// becomes 0x70004.
constexpr quint32 kPage = 0x70000;

// The order of the appends is the order callers see, so moving a block moves its rows. The blocks
// add up to 26 letters, 10 digits, 17 named keys, 12 function keys, 17 further keys and FN, 83 in
// all.
QList<std::pair<quint32, QString>> buildLabels() {
    QList<std::pair<quint32, QString>> out;
    for (char c = 'A'; c <= 'Z'; ++c)
        out.append({kPage + 0x04 + quint32(c - 'A'), QString(QLatin1Char(c))});
    for (int d = 1; d <= 9; ++d)
        out.append({kPage + 0x1e + quint32(d - 1), QString::number(d)});
    // Zero follows nine in the usage numbers (1 is 0x1e, 9 is 0x26, 0 is 0x27), so it can't be the
    // start of the loop above.
    out.append({kPage + 0x27, QStringLiteral("0")});
    // 0x32 has no entry, so label answers "Unknown" for it.
    const std::pair<quint32, const char16_t*> named[] = {
        {0x28, u"ENTER"}, {0x29, u"ESCAPE"},  {0x2a, u"BACKSPACE"}, {0x2b, u"TAB"}, {0x2c, u"SPACE"},
        {0x2d, u"-"},     {0x2e, u"="},       {0x2f, u"["},         {0x30, u"]"},   {0x31, u"\\"},
        {0x33, u";"},     {0x34, u"\""},      {0x35, u"`"},         {0x36, u","},   {0x37, u"."},
        {0x38, u"/"},     {0x39, u"CAPSLOCK"}};
    for (const auto& [usage, text] : named)
        out.append({kPage + usage, QString::fromUtf16(text)});
    // F1 is 0x3a and F12 is 0x3a + 11 = 0x45.
    for (int f = 1; f <= 12; ++f)
        out.append({kPage + 0x3a + quint32(f - 1), QStringLiteral("F%1").arg(f)});
    // Left and right modifiers have usages of their own but share a text: 0xe0 and 0xe4 are both
    // "CTRL". A name therefore can't be turned back into one usage.
    const std::pair<quint32, const char16_t*> rest[] = {
        {0x4a, u"HOME"},  {0x4b, u"PAGEUP"}, {0x4c, u"DELETE"}, {0x4d, u"END"},  {0x4e, u"PAGEDOWN"},
        {0x4f, u"→"},     {0x50, u"←"},      {0x51, u"↓"},      {0x52, u"↑"},    {0xe0, u"CTRL"},
        {0xe1, u"SHIFT"}, {0xe2, u"ALT"},    {0xe3, u"WIN"},    {0xe4, u"CTRL"}, {0xe5, u"SHIFT"},
        {0xe6, u"ALT"},   {0xe7, u"WIN"}};
    for (const auto& [usage, text] : rest)
        out.append({kPage + usage, QString::fromUtf16(text)});
    // FN is stored without the page, so it must be looked up as plain 0x12; usageOfQtKey does not
    // return this value.
    out.append({0x12, QStringLiteral("FN")});
    return out;
}

// X11 key codes of the right-hand modifiers.
constexpr quint32 kX11ControlR = 105, kX11ShiftR = 62, kX11AltR = 108, kX11SuperR = 134;

} // namespace

// The returned reference stays valid because the list is a static, built by the first call.
const QList<std::pair<quint32, QString>>& knownKeyLabels() {
    static const QList<std::pair<quint32, QString>> labels = buildLabels();
    return labels;
}

QString label(quint32 key) {
    // Indexes the list by usage so that a look-up needn't walk it. No usage occurs twice in the
    // list, so no insert replaces an earlier name.
    static const QHash<quint32, QString> byKey = [] {
        QHash<quint32, QString> h;
        for (const auto& [k, text] : knownKeyLabels())
            h.insert(k, text);
        return h;
    }();
    return byKey.value(key, QStringLiteral("Unknown"));
}

// Letters, 1 to 9 and F1 to F12 are runs in both numberings and are computed by offset: Qt::Key_C
// is 2 past Qt::Key_A and gives 0x70006. Modifiers go through the switch, and what remains is
// looked up in the table.
quint32 usageOfQtKey(int qtKey, quint32 nativeScanCode) {
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return kPage + 0x04 + quint32(qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_1 && qtKey <= Qt::Key_9) return kPage + 0x1e + quint32(qtKey - Qt::Key_1);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return kPage + 0x3a + quint32(qtKey - Qt::Key_F1);
    static const QHash<int, quint32> byKey = [] {
        QHash<int, quint32> h;
        // Several Qt keys may share a usage, since shift changes the Qt key but not the physical
        // one: Key_Exclam gives 0x1e, the same as Key_1 above, and Key_ParenRight gives 0x27 like
        // Key_0. Key_0 is listed here because its usage comes after that of 9, outside the offset
        // rule.
        const std::pair<int, quint32> keys[] = {{Qt::Key_0, 0x27},
                                                {Qt::Key_Exclam, 0x1e},
                                                {Qt::Key_At, 0x1f},
                                                {Qt::Key_NumberSign, 0x20},
                                                {Qt::Key_Dollar, 0x21},
                                                {Qt::Key_Percent, 0x22},
                                                {Qt::Key_AsciiCircum, 0x23},
                                                {Qt::Key_Ampersand, 0x24},
                                                {Qt::Key_Asterisk, 0x25},
                                                {Qt::Key_ParenLeft, 0x26},
                                                {Qt::Key_ParenRight, 0x27},
                                                {Qt::Key_Return, 0x28},
                                                {Qt::Key_Enter, 0x28},
                                                {Qt::Key_Escape, 0x29},
                                                {Qt::Key_Backspace, 0x2a},
                                                {Qt::Key_Tab, 0x2b},
                                                {Qt::Key_Backtab, 0x2b},
                                                {Qt::Key_Space, 0x2c},
                                                {Qt::Key_Minus, 0x2d},
                                                {Qt::Key_Underscore, 0x2d},
                                                {Qt::Key_Equal, 0x2e},
                                                {Qt::Key_Plus, 0x2e},
                                                {Qt::Key_BracketLeft, 0x2f},
                                                {Qt::Key_BraceLeft, 0x2f},
                                                {Qt::Key_BracketRight, 0x30},
                                                {Qt::Key_BraceRight, 0x30},
                                                {Qt::Key_Backslash, 0x31},
                                                {Qt::Key_Bar, 0x31},
                                                {Qt::Key_Semicolon, 0x33},
                                                {Qt::Key_Colon, 0x33},
                                                {Qt::Key_Apostrophe, 0x34},
                                                {Qt::Key_QuoteDbl, 0x34},
                                                {Qt::Key_QuoteLeft, 0x35},
                                                {Qt::Key_AsciiTilde, 0x35},
                                                {Qt::Key_Comma, 0x36},
                                                {Qt::Key_Less, 0x36},
                                                {Qt::Key_Period, 0x37},
                                                {Qt::Key_Greater, 0x37},
                                                {Qt::Key_Slash, 0x38},
                                                {Qt::Key_Question, 0x38},
                                                {Qt::Key_CapsLock, 0x39},
                                                {Qt::Key_Home, 0x4a},
                                                {Qt::Key_PageUp, 0x4b},
                                                {Qt::Key_Delete, 0x4c},
                                                {Qt::Key_End, 0x4d},
                                                {Qt::Key_PageDown, 0x4e},
                                                {Qt::Key_Right, 0x4f},
                                                {Qt::Key_Left, 0x50},
                                                {Qt::Key_Down, 0x51},
                                                {Qt::Key_Up, 0x52}};
        for (const auto& [key, usage] : keys)
            h.insert(key, kPage + usage);
        return h;
    }();
    // Each right-hand usage is its left-hand one plus 4, such as 0xe0 and 0xe4. For a Qt key that
    // doesn't name its side, the scan code decides, and a value other than the expected right-hand
    // code, including the default 0, counts as left.
    switch (qtKey) {
    case Qt::Key_Control:
        return kPage + (nativeScanCode == kX11ControlR ? 0xe4 : 0xe0);
    case Qt::Key_Shift:
        return kPage + (nativeScanCode == kX11ShiftR ? 0xe5 : 0xe1);
    case Qt::Key_Alt:
        return kPage + (nativeScanCode == kX11AltR ? 0xe6 : 0xe2);
    // This key already means the right-hand one, so the scan code is not consulted; the same holds
    // for Key_Super_R below.
    case Qt::Key_AltGr:
        return kPage + 0xe6;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
        return kPage + (nativeScanCode == kX11SuperR ? 0xe7 : 0xe3);
    case Qt::Key_Super_R:
        return kPage + 0xe7;
    default:
        // 0 can't be mistaken for a key, as every usage returned here has the page added. Passed
        // on to label, it gives "Unknown".
        return byKey.value(qtKey, 0);
    }
}

} // namespace qv::KeyboardKeyExt
