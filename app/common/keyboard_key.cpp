/*
 * Maps numeric key codes to the labels shown for them. One ordered list is built on first use and
 * kept for the process; the lookup by code fills its own hash from that list, so a label added to
 * the builder reaches both.
 */
#include "common/keyboard_key.h"

#include <QHash>

namespace qv::KeyboardKeyExt {

namespace {

constexpr quint32 kPage = 0x70000;

QList<std::pair<quint32, QString>> buildLabels() {
    QList<std::pair<quint32, QString>> out;
    // Letters have consecutive codes: C is 0x70000 + 0x04 + 2 = 0x70006.
    for (char c = 'A'; c <= 'Z'; ++c)
        out.append({kPage + 0x04 + quint32(c - 'A'), QString(QLatin1Char(c))});
    for (int d = 1; d <= 9; ++d)
        out.append({kPage + 0x1e + quint32(d - 1), QString::number(d)});
    // Zero follows nine, whose code ends in 0x1e + 8 = 0x26, so the digit loop starts at 1 and
    // leaves it out.
    out.append({kPage + 0x27, QStringLiteral("0")});
    const std::pair<quint32, const char16_t*> named[] = {
        {0x28, u"ENTER"}, {0x29, u"ESCAPE"},  {0x2a, u"BACKSPACE"}, {0x2b, u"TAB"}, {0x2c, u"SPACE"},
        {0x2d, u"-"},     {0x2e, u"="},       {0x2f, u"["},         {0x30, u"]"},   {0x31, u"\\"},
        {0x33, u";"},     {0x34, u"\""},      {0x35, u"`"},         {0x36, u","},   {0x37, u"."},
        {0x38, u"/"},     {0x39, u"CAPSLOCK"}};
    for (const auto& [usage, text] : named)
        out.append({kPage + usage, QString::fromUtf16(text)});
    for (int f = 1; f <= 12; ++f)
        out.append({kPage + 0x3a + quint32(f - 1), QStringLiteral("F%1").arg(f)});
    // Left and right modifiers share a label, as 0xe0 and 0xe4 both give CTRL, so a label doesn't
    // identify one code.
    const std::pair<quint32, const char16_t*> rest[] = {
        {0x4a, u"HOME"},  {0x4b, u"PAGEUP"}, {0x4c, u"DELETE"}, {0x4d, u"END"},  {0x4e, u"PAGEDOWN"},
        {0x4f, u"→"},     {0x50, u"←"},      {0x51, u"↓"},      {0x52, u"↑"},    {0xe0, u"CTRL"},
        {0xe1, u"SHIFT"}, {0xe2, u"ALT"},    {0xe3, u"WIN"},    {0xe4, u"CTRL"}, {0xe5, u"SHIFT"},
        {0xe6, u"ALT"},   {0xe7, u"WIN"}};
    for (const auto& [usage, text] : rest)
        out.append({kPage + usage, QString::fromUtf16(text)});
    // The one code stored without kPage, so it must be looked up as plain 0x12.
    out.append({0x12, QStringLiteral("FN")});
    return out;
}

} // namespace

const QList<std::pair<quint32, QString>>& knownKeyLabels() {
    static const QList<std::pair<quint32, QString>> labels = buildLabels();
    return labels;
}

QString label(quint32 key) {
    static const QHash<quint32, QString> byKey = [] {
        QHash<quint32, QString> h;
        for (const auto& [k, text] : knownKeyLabels())
            h.insert(k, text);
        return h;
    }();
    // Codes absent from the list, such as 0x70032, give "Unknown" rather than an empty string.
    return byKey.value(key, QStringLiteral("Unknown"));
}

} // namespace qv::KeyboardKeyExt
