/*
 * Builds selectable cards whose content lets the mouse through, so that the CommonCard underneath
 * gets the press. The constructors name the inner widgets, and the setters find them again by
 * those names instead of keeping pointers.
 */
#include "widgets/setting_cards.h"

#include "widgets/card_icon.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QHBoxLayout>
#include <QLabel>

namespace qv {

namespace {
QLabel* cardLabel(ViewContext& ctx, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text keeps characters that look like markup from being interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setFont(ctx.theme().font(TextStyle::bodyMedium));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The label is the connection's context, so the connection ends with it. The context object is
    // captured by reference and must outlive the label.
    QObject::connect(&ctx.theme(), &Theme::metricsChanged, label,
                     [label, &ctx] { label->setFont(ctx.theme().font(TextStyle::bodyMedium)); });
    return label;
}
} // namespace

SettingInfoCard::SettingInfoCard(ViewContext& ctx, Info info, bool isSelected,
                                 std::function<void()> onPressed, QWidget* parent)
    : CommonCard(ctx, CommonCardType::plain, parent) {
    setPadding({12, 12, 12, 12});
    setSelected(isSelected);
    setOnPressed(std::move(onPressed));
    auto* row = new QWidget(this);
    // In Qt this attribute covers the widget's children as well, so the icon is passed through
    // too.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* icon = new CardIcon(ctx, info.icon, 20, row);
    icon->setObjectName(QStringLiteral("settingCardIcon"));
    auto* label = cardLabel(ctx, info.label, row);
    label->setObjectName(QStringLiteral("settingCardLabel"));
    h->addWidget(icon);
    h->addWidget(label);
    // The stretch takes the spare width, keeping the label next to the icon.
    h->addStretch(1);
    setChild(row);
}

void SettingInfoCard::setInfo(Info info) {
    // The names must match those set in the constructor; a child that is not found is skipped
    // silently.
    if (auto* icon = findChild<CardIcon*>(QStringLiteral("settingCardIcon"))) icon->setGlyph(info.icon);
    if (auto* label = findChild<QLabel*>(QStringLiteral("settingCardLabel"))) label->setText(info.label);
}

SettingTextCard::SettingTextCard(ViewContext& ctx, QString text, bool isSelected,
                                 std::function<void()> onPressed, QWidget* parent)
    : CommonCard(ctx, CommonCardType::plain, parent) {
    setPadding({12, 12, 12, 12});
    setSelected(isSelected);
    setOnPressed(std::move(onPressed));
    auto* label = cardLabel(ctx, text, this);
    label->setObjectName(QStringLiteral("settingCardLabel"));
    setChild(label);
}

void SettingTextCard::setCardText(const QString& text) {
    // Changes the text in place; selection and press handler stay as they were.
    if (auto* label = findChild<QLabel*>(QStringLiteral("settingCardLabel"))) label->setText(text);
}

} // namespace qv
