#pragma once

// The geo resources page: the four geo data files of the core, each with its size and age, its download
// address, "Edit" to change the address and "Sync" to have the core download the file again.

#include "providers/config/geo_port.h"
#include "widgets/list_item.h"

#include <QCoroTask>
#include <QWidget>

class QLabel;

namespace qv {

class CommonChip;
class CommonCircularProgress;
class ViewContext;

// One file's row. Its file line is read again whenever its address changes and after each update.
class GeoDataListItem : public ListItem {
    Q_OBJECT
public:
    GeoDataListItem(ViewContext& ctx, GeoItem item, QWidget* parent = nullptr);

    const GeoItem& item() const { return item_; }
    bool updating() const { return updating_; }
    QString fileLine() const;
    QString url() const { return url_; }
    CommonChip* editChip() const { return edit_; }
    CommonChip* syncChip() const { return sync_; }

    // "Sync": the core's download under the row's updating flag; a failure shows as a message.
    QCoro::Task<void> updateGeoData();
    // "Edit": the address dialog; a new valid address is stored, an invalid one refused with a message.
    QCoro::Task<void> updateUrl();
    // Shows the address and reads the file line again.
    void setUrl(const QString& url);

private:
    void refresh();
    void showUpdating(bool updating);

    ViewContext& ctx_;
    GeoItem item_;
    QString url_;
    bool updating_ = false;
    QWidget* details_ = nullptr;
    QLabel* file_ = nullptr;
    QLabel* address_ = nullptr;
    CommonChip* edit_ = nullptr;
    CommonChip* sync_ = nullptr;
    CommonCircularProgress* spinner_ = nullptr;
};

class ResourcesView : public QWidget {
    Q_OBJECT
public:
    explicit ResourcesView(ViewContext& ctx, QWidget* parent = nullptr);
    QList<GeoDataListItem*> rows() const;
};

} // namespace qv
