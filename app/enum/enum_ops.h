#pragma once

// Constant data that enumeration values carry, and the small operations on enumerations.

#include "enum/enum.h"

#include <QColor>
#include <QList>
#include <QSet>

#include <optional>

namespace qv {

// The colours of the current theme that enumeration colours are taken from; a role the scheme does not
// define is absent.
struct SchemeColors {
    std::optional<QColor> onSurface;
    std::optional<QColor> onSurfaceVariant;
    std::optional<QColor> secondary;
    std::optional<QColor> tertiary;
    std::optional<QColor> error;
    std::optional<QColor> outline;
    std::optional<QColor> onBackground;
};

// The colour a log level is shown in; none for `info` (the text keeps its default colour).
std::optional<QColor> logLevelColor(LogLevel level, const SchemeColors& scheme);

// The outbound mode that follows `mode` in list order, `direct` wrapping round to `rule`.
Mode nextMode(Mode mode);

// The core's rule keyword: the value name with every "_" replaced by "-".
QString ruleActionText(RuleAction action);
std::optional<RuleAction> ruleActionFromText(const QString& text);

// The address text an external-controller status stands for (its stored name).
inline QString externalControllerAddress(ExternalControllerStatus s) {
    return storedName(s);
}

// Width class of a window of `width` logical pixels.
ViewMode viewModeForWidth(double width);

// The platform the client runs on; the client is built for Windows and offers Windows' cards and features.
constexpr SupportPlatform currentPlatform() {
    return SupportPlatform::Windows;
}

// Grid cells a dashboard card spans across, and the platforms it is offered on.
int dashboardWidgetCells(DashboardWidget w);
QList<SupportPlatform> dashboardWidgetPlatforms(DashboardWidget w);
// Whether the card is shown and offered on the current platform.
bool isDashboardWidgetSupported(DashboardWidget w);

// USB HID usages of the physical keys that count as a modifier, in order.
QList<quint32> keyboardModifierKeys(KeyboardModifier m);

// Place of item `index` of `items` among the items that are not hidden.
template <typename T>
ItemPosition calculateVisualPosition(qsizetype index, const QList<T>& items, const QSet<T>& hidden) {
    if (hidden.contains(items.at(index))) return ItemPosition::middle;
    const qsizetype hiddenCount =
        std::count_if(items.begin(), items.end(), [&](const T& item) { return hidden.contains(item); });
    const qsizetype visible = items.size() - hiddenCount;
    if (visible <= 0) return ItemPosition::middle;
    qsizetype before = 0;
    for (qsizetype j = 0; j < index; ++j)
        if (hidden.contains(items.at(j))) ++before;
    const qsizetype visualIndex = index - before;
    if (visible == 1) return ItemPosition::startAndEnd;
    if (visualIndex == visible - 1) return ItemPosition::end;
    if (visualIndex == 0) return ItemPosition::start;
    return ItemPosition::middle;
}

} // namespace qv
