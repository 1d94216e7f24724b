#pragma once

// The script override of a profile: one card per stored script with a radio mark, at most one marked (the
// profile's script); tapping the marked one clears the choice. The last card leads to the scripts page.

#include "models/clash_config.h"
#include "models/profile.h"

#include <QWidget>

class QVBoxLayout;

namespace qv {

class CommonCard;
class ViewContext;

class ScriptContent : public QWidget {
    Q_OBJECT
public:
    ScriptContent(ViewContext& ctx, ProfileId profileId, QWidget* parent = nullptr);

    // The script cards, in the stored order.
    QList<CommonCard*> scriptCards() const { return cards_; }
    std::optional<ScriptId> markedScript() const { return marked_; }
    QWidget* configureCard() const { return configure_; }

    void choose(ScriptId id);
    void openScripts();

private:
    void rebuild();

    ViewContext& ctx_;
    ProfileId profileId_;
    QList<Script> scripts_;
    std::optional<ScriptId> marked_;
    QVBoxLayout* cardsColumn_ = nullptr;
    QList<CommonCard*> cards_;
    QWidget* configure_ = nullptr;
};

} // namespace qv
