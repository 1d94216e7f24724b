#pragma once

// A card-shaped navigation row with a trailing icon.

#include <QString>
#include <QWidget>

#include <functional>

namespace qv {

class CommonCard;
class ViewContext;

// A card-shaped navigation row: the label and a trailing icon (a forward arrow when none), or a short text on
// a small filled card in the icon's place.
class MoreActionButton : public QWidget {
    Q_OBJECT
public:
    MoreActionButton(ViewContext& ctx, QString label, std::function<void()> onPressed,
                     QString trailingIcon = {}, QWidget* parent = nullptr);
    CommonCard* card() const { return card_; }
    void setLabel(const QString& label);
    // Empty: the icon again.
    void setTrailingText(const QString& text);
    QString trailingText() const;

private:
    CommonCard* card_ = nullptr;
    class Row;
    Row* row_ = nullptr;
};

} // namespace qv
