#pragma once

// The proxies style sheet: how the proxies page looks (tabs or one list, the sort, the grid's density, the
// card size and, for the list, the group icons), one row of option cards per choice. A press stores the
// choice in the settings at once; the page follows while the sheet is open.

#include "models/config_parts.h"

#include <QScrollArea>

#include <functional>

class QVBoxLayout;

namespace qv {

class CommonCard;
class ViewContext;

class ProxiesSetting : public QScrollArea {
    Q_OBJECT
public:
    explicit ProxiesSetting(ViewContext& ctx, QWidget* parent = nullptr);
    // The option cards of a section ("style", "sort", "layout", "size", "iconStyle"), in order.
    QList<CommonCard*> cards(const QString& section) const;
    // Whether the Icon style section is there.
    bool hasIconStyle() const;

private:
    struct Option {
        QString section;
        CommonCard* card;
        std::function<bool(const ProxiesStyleProps&)> selected;
    };
    template <typename E> struct Choice {
        E value;
        QString label;
        QString icon; // empty for a text card
    };
    // The section's header and its row of cards, added to column.
    template <typename E>
    QWidget* addSection(QVBoxLayout* column, const QString& section, const QString& title,
                        const QList<Choice<E>>& choices, E ProxiesStyleProps::*field, bool first);
    // Builds the sections again (texts of the catalogue change with the locale).
    void build();
    void apply(const ProxiesStyleProps& style);

    ViewContext& ctx_;
    QList<Option> options_;
    QWidget* iconStyleSection_ = nullptr;
    bool iconStyleShown_ = false;
};

// The sheet body titled "Settings" with the style sheet in it.
QWidget* buildProxiesSettingSheet(ViewContext& ctx);

} // namespace qv
