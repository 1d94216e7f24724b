/*
 * Fills a read-only editor page with a profile's generated YAML. The page is built without
 * content, which keeps it in its loading state; the first show then queues one request, whose
 * result or failure goes to setContent.
 */
#include "views/editor/preview_profile_view.h"

#include "providers/state/connection_port.h"
#include "widgets/element_host.h"
#include "widgets/navigator.h"
#include "widgets/view_context.h"

#include <QTimer>

namespace qv {

namespace {

EditorPageProps previewProfileProps(const Profile& profile) {
    EditorPageProps props;
    props.title = PreviewProfileView::titleFor(profile);
    props.languages = {Language::yaml};
    // No save callback: read-only, without a save button or import entries.
    return props;
}

} // namespace

PreviewProfileView::PreviewProfileView(ViewContext& ctx, const Profile& profile, QWidget* parent)
    : EditorPage(ctx, previewProfileProps(profile), parent), ctx_(ctx), id_(profile.id) {
    setObjectName(QStringLiteral("previewProfile"));
}

QString PreviewProfileView::titleFor(const Profile& profile) {
    // A label of blanks counts as empty: "  Home " gives "Home", while "   " with id 42 gives
    // "42".
    const QString label = profile.label.trimmed();
    return label.isEmpty() ? QString::number(profile.id.value()) : label;
}

void PreviewProfileView::showEvent(QShowEvent* e) {
    EditorPage::showEvent(e);
    // A page can be hidden and shown again; the flag keeps later shows from generating the text
    // anew.
    if (asked_) return;
    asked_ = true;
    // After the first frame; a failure was shown by the generation and gives an empty document.
    QTimer::singleShot(0, this, [this] {
        ConnectionPort* port = ctx_.ports().connection;
        if (!port) return;
        runForView<QString>(
            port->generatedProfile(id_), this, [this](QString yaml) { setContent(std::move(yaml)); },
            [this](const QString&) { setContent(QString()); });
    });
}

// The profile is taken by value so that the coroutine holds its own copy.
QCoro::Task<void> openProfilePreview(ViewContext& ctx, Navigator& navigator, Profile profile) {
    auto pushed = navigator.push(new PreviewProfileView(ctx, profile), ctx.elements().isMobileView());
    co_await std::move(pushed);
}

} // namespace qv
