#include "enum/enum_ops.h"

namespace qv {

QString unsupportedEnumMessage(const QString& text, const QStringList& stored) {
    return QStringLiteral("`%1` is not one of the supported values: %2")
        .arg(text, stored.join(QStringLiteral(", ")));
}

QString missingEnumMessage(const QStringList& stored) {
    return QStringLiteral("A value must be provided. Supported values: ") + stored.join(QStringLiteral(", "));
}

std::optional<QColor> logLevelColor(LogLevel level, const SchemeColors& s) {
    switch (level) {
    case LogLevel::debug:
        return s.onSurfaceVariant ? s.onSurfaceVariant : s.onSurface;
    case LogLevel::info:
        return std::nullopt;
    case LogLevel::warning:
        return s.tertiary ? s.tertiary : s.secondary;
    case LogLevel::error:
        return s.error;
    case LogLevel::silent:
        return s.outline ? s.outline : s.onBackground;
    }
    return std::nullopt;
}

Mode nextMode(Mode mode) {
    const int next = (ordinal(mode) + 1) % static_cast<int>(enumCount<Mode>());
    return static_cast<Mode>(next);
}

QString ruleActionText(RuleAction action) {
    return storedName(action).replace(QLatin1Char('_'), QLatin1Char('-'));
}

std::optional<RuleAction> ruleActionFromText(const QString& text) {
    for (RuleAction a : enumValues<RuleAction>())
        if (ruleActionText(a) == text) return a;
    return std::nullopt;
}

ViewMode viewModeForWidth(double width) {
    if (width <= 600) return ViewMode::mobile;
    if (width <= 840) return ViewMode::laptop;
    return ViewMode::desktop;
}

int dashboardWidgetCells(DashboardWidget w) {
    switch (w) {
    case DashboardWidget::networkSpeed:
    case DashboardWidget::zentorraAccount:
    case DashboardWidget::connectButton:
    case DashboardWidget::currentRoute:
    case DashboardWidget::outboundModeV2:
        return 8;
    default:
        return 4;
    }
}

QList<SupportPlatform> dashboardWidgetPlatforms(DashboardWidget w) {
    switch (w) {
    case DashboardWidget::tunButton:
    case DashboardWidget::systemProxyButton:
        return {SupportPlatform::Linux, SupportPlatform::MacOS, SupportPlatform::Windows};
    case DashboardWidget::vpnButton:
        return {SupportPlatform::Android};
    default:
        return {SupportPlatform::Windows, SupportPlatform::MacOS, SupportPlatform::Linux,
                SupportPlatform::Android};
    }
}

bool isDashboardWidgetSupported(DashboardWidget w) {
    return dashboardWidgetPlatforms(w).contains(currentPlatform());
}

QList<quint32> keyboardModifierKeys(KeyboardModifier m) {
    switch (m) {
    case KeyboardModifier::alt:
        return {0x700e2, 0x700e6};
    case KeyboardModifier::capsLock:
        return {0x70039};
    case KeyboardModifier::control:
        return {0x700e0, 0x700e4};
    case KeyboardModifier::fn:
        return {0x12};
    case KeyboardModifier::meta:
        return {0x700e3, 0x700e7};
    case KeyboardModifier::shift:
        return {0x700e1, 0x700e5};
    }
    return {};
}

} // namespace qv
