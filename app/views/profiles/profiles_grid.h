#pragma once

// The profiles as a grid of painted cards (ProfileItem): model/view over the stored profiles, only the
// cards in view painted, nothing a widget per profile. A card shows the label, the subscription's quota and
// when it was last updated, the sync button of a URL profile and the menu button (a turning ring while the
// profile downloads). Presses come out as callbacks.

#include "models/profile.h"
#include "widgets/keyed_list_model.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QSet>
#include <QVariantAnimation>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

class Theme;
class ViewContext;

// The stored profiles in their order, applied by id.
class ProfilesModel final : public KeyedListModel<Profile> {
public:
    using KeyedListModel<Profile>::KeyedListModel;
    void setProfiles(const QList<Profile>& profiles);

protected:
    QVariant recordData(const Profile& profile, int role) const override;
};

class ProfilesGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class Part { none, card, sync, menu };
    struct Callbacks {
        std::function<void(const Profile&)> select;
        std::function<void(const Profile&)> sync;
        // The menu button's rectangle in the grid's viewport.
        std::function<void(const Profile&, QRect button)> menu;
    };

    ProfilesGrid(ViewContext& ctx, Callbacks callbacks, QWidget* parent = nullptr);
    ~ProfilesGrid() override;

    ProfilesModel* model() const { return model_; }
    void setProfiles(const QList<Profile>& profiles);
    void setColumns(int columns);
    int columns() const { return columns_; }
    void setCurrent(std::optional<ProfileId> id);
    // The menu's presence is decided when a card is made (the service's own cards keep it only in developer
    // mode).
    void setMenuShown(std::function<bool(const Profile&)> shown);

    // Geometry in viewport coordinates after the scroll; none for a row out of range or a part a card lacks.
    qreal cellHeight() const;
    qreal gap() const;
    QRect cardRect(int row) const;
    std::optional<QRect> partRect(int row, Part part) const;
    bool isUpdating(const Profile& profile) const { return updating_.contains(profile.id.value()); }
    bool isTurning() const { return spin_.state() == QAbstractAnimation::Running; }
    int rowOf(ProfileId id) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void scrollContentsBy(int, int) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    bool viewportEvent(QEvent*) override;

private:
    struct Hit {
        int row = -1;
        Part part = Part::none;
        bool operator==(const Hit&) const = default;
    };
    Hit hitAt(QPoint pos) const;
    void relayout();
    void followUpdating();
    void followSpin();
    void updateRings();
    void paintCard(QPainter& p, int row, const QRect& card) const;
    qreal cellWidth() const;
    std::pair<int, int> visibleRows() const;

    ViewContext& ctx_;
    Callbacks callbacks_;
    ProfilesModel* model_;
    int columns_ = 1;
    std::optional<ProfileId> current_;
    std::function<bool(const Profile&)> menuShown_;
    QHash<qint64, bool> menuOf_;
    QSet<qint64> updating_;
    QHash<qint64, std::shared_ptr<class ProfileUpdatingWatch>> watches_;
    Hit hover_, pressed_;
    QVariantAnimation spin_;
};

} // namespace qv
