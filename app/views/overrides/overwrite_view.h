#pragma once

// The override page of one profile: the three mode cards (standard, script, custom) with the current mode's
// description, the editor of that mode below them, and Preview. Every change is stored at once; when the
// page goes, the current profile is applied again so that a running connection takes the change. While the
// latest apply of the profile failed, the page says so and names the configuration the core runs instead.

#include "models/profile.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace qv {

class CommonScaffold;
class OverridesPort;
class SettingInfoCard;
class ViewContext;

class OverwriteView : public QWidget {
    Q_OBJECT
public:
    OverwriteView(ViewContext& ctx, ProfileId profileId, QWidget* parent = nullptr);
    ~OverwriteView() override;

    ProfileId profileId() const { return profileId_; }
    OverwriteType shownType() const { return shown_; }
    QWidget* content() const { return content_; }
    SettingInfoCard* modeCard(OverwriteType type) const;
    QString description() const;
    // Shown while the latest apply failed for this profile: that failure, and what the core runs instead.
    QString applyNote() const;

    // Stores the mode; the cards and the content follow the stored profile.
    void chooseMode(OverwriteType type);
    // Pushes the preview of the profile's generated configuration; nothing when the profile is gone.
    void preview();

    // The profile id of the override page that w is in; none outside one.
    static std::optional<ProfileId> profileIdOf(const QWidget* w);

private:
    void apply(OverwriteType type);
    void showApplyOutcome();

    ViewContext& ctx_;
    OverridesPort* port_;
    ProfileId profileId_;
    CommonScaffold* scaffold_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QList<SettingInfoCard*> cards_;
    QLabel* description_ = nullptr;
    QLabel* applyNote_ = nullptr;
    QPointer<QWidget> content_;
    OverwriteType shown_ = OverwriteType::standard;
    bool built_ = false;
};

} // namespace qv
