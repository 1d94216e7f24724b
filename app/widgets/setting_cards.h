#pragma once

// The option cards of the style settings.

#include "widgets/card.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace qv {

class ViewContext;

// The option cards of the style settings: a plain card showing an info (icon, label) or a text, with the
// selected look when selected.
class SettingInfoCard : public CommonCard {
    Q_OBJECT
public:
    SettingInfoCard(ViewContext& ctx, Info info, bool isSelected, std::function<void()> onPressed,
                    QWidget* parent = nullptr);
    void setInfo(Info info);
};

class SettingTextCard : public CommonCard {
    Q_OBJECT
public:
    SettingTextCard(ViewContext& ctx, QString text, bool isSelected, std::function<void()> onPressed,
                    QWidget* parent = nullptr);
    void setCardText(const QString& text);
};

} // namespace qv
