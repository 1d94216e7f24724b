/*
 * Checks the read-only page that shows the YAML generated for a profile. openProfilePreview pushes
 * the page, which opens in its loading state and asks the connection for the text.
 * PreviewConnection records the request and holds the answer back until the test completes it, so
 * the page can be examined both before and after the text arrives. An empty answer takes the same
 * path.
 */
#include "app_element_host.h"
#include "base/completion.h"
#include "providers/state/app_state_shell.h"
#include "support/connection_port_stub.h"
#include "support/test_support.h"
#include "support/view_harness.h"
#include "views/editor/code_editor.h"
#include "views/editor/preview_profile_view.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QLabel>
#include <QTest>

using namespace qv;

namespace preview_profile_test {

// The connection's preview as a test hands it out: each request waits for the text the test gives.
class PreviewConnection final : public qvtest::ConnectionPortStub {
public:
    QList<ProfileId> asked;
    Completion<QString> text;

    QCoro::Task<QString> generatedProfile(ProfileId id) override {
        asked.append(id);
        // The copy shares its state with the member: completing text in the test resumes the
        // coroutine that waits here.
        const Completion<QString> waiting = text;
        co_return co_await waiting;
    }
};

struct PreviewFrame {
    StateContainer state;
    PreviewConnection connection;
    qvtest::ViewHarness view{
        {.state = &state, .kind = qvtest::ElementsKind::app, .ports = ViewPorts{&connection}}};
    qv::Theme& theme = view.theme;
    qv::ViewContext& ctx = view.ctx;
    QWidget window;
    Navigator* nav = nullptr;

    PreviewFrame() {
        state.notifier(viewSizeProvider).setValue(Size{1040, 760});
        window.resize(1040, 760);
        nav = new Navigator(ctx, new QLabel, &window);
        nav->setGeometry(window.rect());
        window.show();
    }
    // Null when the current page is of another type, such as the root label, so tests assert it
    // before use.
    PreviewProfileView* page() const { return qobject_cast<PreviewProfileView*>(nav->current()); }
};

Profile previewProfile(QString label) {
    Profile p = Profile::normal(label);
    // Set again so that the page gets the exact label, blanks included, whatever normal() makes of
    // it.
    p.label = std::move(label);
    return p;
}

} // namespace preview_profile_test

using preview_profile_test::PreviewFrame;
using preview_profile_test::previewProfile;

TEST(PreviewProfile, ShowsTheLoadingCoverUntilTheGeneratedYamlArrivesThenOnlyViewsIt) {
    PreviewFrame f;
    const Profile profile = previewProfile(QStringLiteral("  Work  "));
    // Becomes ready only after the page is closed, so it is kept and checked at the end.
    auto opened = openProfilePreview(f.ctx, *f.nav, profile);
    PreviewProfileView* page = f.page();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->titleText(), QStringLiteral("Work"));
    EXPECT_TRUE(page->isReadOnly());
    EXPECT_TRUE(page->isLoading());
    // Asked once, after the first frame.
    EXPECT_TRUE(qvtest::waitUntil([&] { return !f.connection.asked.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.connection.asked, QList<ProfileId>{profile.id});
    EXPECT_TRUE(page->isLoading());

    const QString yaml = QStringLiteral("mixed-port: 7890\nrules:\n  - MATCH,DIRECT\n");
    // Resumes the waiting request before it returns, so the page already has its text on the next
    // line.
    f.connection.text.complete(yaml);
    EXPECT_FALSE(page->isLoading());
    EXPECT_EQ(page->text(), yaml);
    EXPECT_EQ(page->editor()->language(), Language::yaml);
    EXPECT_FALSE(page->editor()->isUndoAvailable());
    EXPECT_TRUE(page->editor()->isReadOnly());
    f.nav->back();
    EXPECT_TRUE(qvtest::waitUntil([&] { return opened.isReady(); }));
    EXPECT_EQ(f.connection.asked.size(), 1);
}

TEST(PreviewProfile, AFailedGenerationShowsAnEmptyDocumentUnderTheIdWhenTheLabelIsBlank) {
    PreviewFrame f;
    const Profile profile = previewProfile(QStringLiteral(" "));
    auto opened = openProfilePreview(f.ctx, *f.nav, profile);
    PreviewProfileView* page = f.page();
    ASSERT_TRUE(page);
    // Titles are trimmed, as "  Work  " became "Work" above; a single blank leaves nothing, and
    // the id takes its place.
    EXPECT_EQ(page->titleText(), QString::number(profile.id.value()));
    EXPECT_TRUE(qvtest::waitUntil([&] { return !f.connection.asked.isEmpty(); }));
    f.connection.text.complete(QString()); // the generation showed its error and gave nothing
    EXPECT_FALSE(page->isLoading());
    EXPECT_EQ(page->text(), QString());
}
