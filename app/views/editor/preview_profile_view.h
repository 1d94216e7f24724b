#pragma once

// The read-only preview of the configuration that the client would hand to the core for one profile: the
// profile's file with its override and the client's settings applied, as YAML, in the editor page. The text
// is generated once, after the page's first frame; the page shows its loading cover until then.

#include "models/profile.h"
#include "views/editor/editor_page.h"

#include <QCoroTask>

namespace qv {

class Navigator;
class ViewContext;

class PreviewProfileView : public EditorPage {
    Q_OBJECT
public:
    PreviewProfileView(ViewContext& ctx, const Profile& profile, QWidget* parent = nullptr);

    // The title of a profile's preview: its label trimmed, or its id in decimal when the label is blank.
    static QString titleFor(const Profile& profile);

protected:
    void showEvent(QShowEvent* e) override;

private:
    ViewContext& ctx_;
    ProfileId id_;
    bool asked_ = false;
};

// Pushes the preview of profile on navigator; done when the page is left.
QCoro::Task<void> openProfilePreview(ViewContext& ctx, Navigator& navigator, Profile profile);

} // namespace qv
