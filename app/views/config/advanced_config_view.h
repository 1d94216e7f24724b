#pragma once

// The advanced configuration page: the way to the network, on-demand and DNS pages, the global added rules
// and the stored scripts, each opened as a page over this one. An entry whose page is not given (the added
// rules and scripts pages are other screens' own) is shown disabled.

#include <QWidget>

#include <functional>

namespace qv {

class ListItem;
class ViewContext;

struct AdvancedConfigPages {
    std::function<QWidget*(ViewContext&)> addedRules;
    std::function<QWidget*(ViewContext&)> scripts;
};

class AdvancedConfigView : public QWidget {
    Q_OBJECT
public:
    AdvancedConfigView(ViewContext& ctx, AdvancedConfigPages pages = {}, QWidget* parent = nullptr);
    // An entry by name: "network", "onDemand", "dns", "addedRules", "script".
    ListItem* entry(const QString& name) const;
};

} // namespace qv
