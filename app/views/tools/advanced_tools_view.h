#pragma once

#include <QWidget>

namespace qv {

class ListItem;
class ScreenRegistry;
class ViewContext;

// The technical settings pages, behind the hub's "Advanced settings".
class AdvancedToolsView : public QWidget {
    Q_OBJECT
public:
    AdvancedToolsView(ViewContext& ctx, const ScreenRegistry& screens, QWidget* parent = nullptr);
    ListItem* entry(const QString& name) const;
};

} // namespace qv
