#pragma once

// The DNS page: the override switch alone, then the "Options" and "Fallback filter" sections of the DNS
// record the client writes into the core's configuration, every item bound to its one field; and the reset
// in the bar, which after a question puts the whole DNS record back to its defaults and leaves the override
// switch. Changes reach the core with the next apply.

#include <QCoroTask>
#include <QWidget>

namespace qv {

class ListItem;
class SettingsPageBase;
class ViewContext;

// The page body.
class DnsListView : public QWidget {
    Q_OBJECT
public:
    explicit DnsListView(ViewContext& ctx, QWidget* parent = nullptr);
    // A row by its field's name ("overrideDns", "enable", "listen", ..., "geoip", "domain").
    ListItem* row(const QString& name) const;
};

// The page: "DNS" with the reset action over DnsListView.
class DnsView : public QWidget {
    Q_OBJECT
public:
    explicit DnsView(ViewContext& ctx, QWidget* parent = nullptr);
    DnsListView* list() const { return list_; }
    QCoro::Task<void> reset();

private:
    ViewContext& ctx_;
    DnsListView* list_ = nullptr;
};

} // namespace qv
