// The geo resources page over the real settings state and a recording core: the four files in order with
// their size and age, "Sync" asking the core for the right file (no reply is a failure), and "Edit" storing
// only a new valid address under its own key.

#include "gui/config/config_frame.h"
#include "providers/config/geo_port.h"
#include "storage/file.h"
#include "views/resources/resources_view.h"
#include "widgets/buttons.h"
#include "widgets/input_dialog.h"

#include <QDir>

using namespace qv;

namespace {

// Adds a geo port to the usual frame. The page is built by page() and not on construction, so a
// test can first write the files whose size and age the rows will show.
struct ResourcesFrame : ConfigFrame {
    ClientGeoPort geo{*h.container};
    ResourcesFrame() {
        // The ports are copied, given the geo port and set again as a whole, so the others stay as
        // the base installed them. This has to happen before a page is built from ctx.
        ViewPorts ports = ctx.ports();
        ports.geo = &geo;
        ctx.setPorts(ports);
    }
    ResourcesView* page() { return show(new ResourcesView(ctx)); }
    // Rows are found by object name, made of a fixed prefix and the label, so the result is null
    // if no row has that label.
    GeoDataListItem* row(ResourcesView* view, const QString& label) {
        return view->findChild<GeoDataListItem*>(QStringLiteral("geoItem_") + label);
    }
    QString homeFile(const QString& name) { return QDir(h.services->paths.homeDirPath()).filePath(name); }
};

} // namespace

TEST(ResourcesView, ShowsTheFourFilesInOrderWithSizeAgeAndAddress) {
    ResourcesFrame f;
    // Written before the page opens, so the row's first reading finds it: 2048 bytes show as 2KB,
    // and a file of this moment counts as just now.
    safeWriteAsBytes(f.homeFile(QStringLiteral("GEOSITE.dat")), QByteArray(2048, 'x'));
    ResourcesView* view = f.page();
    QStringList order;
    for (GeoDataListItem* r : view->rows())
        order << r->item().label;
    EXPECT_EQ(order, (QStringList{"GEOIP", "GEOSITE", "MMDB", "ASN"}));
    EXPECT_EQ(f.row(view, "GEOSITE")->fileLine(), QStringLiteral("2KB  ·  ") + f.ctx.l10n().justNow());
    // Trimmed because the line of a missing file may still hold blanks.
    EXPECT_EQ(f.row(view, "GEOIP")->fileLine().trimmed(), QString()) << "a missing file has an empty line";
    EXPECT_EQ(f.row(view, "MMDB")->url(), defaultGeoXUrl().mmdb);
}

TEST(ResourcesView, SyncAsksTheCoreForItsOwnFileAndNoReplyIsAFailure) {
    ResourcesFrame f;
    ResourcesView* view = f.page();
    // The file name cannot be derived from the label: MMDB is stored as GEOIP.metadb and ASN as
    // ASN.mmdb. A mix-up would make the core update the wrong file.
    const struct {
        const char* label;
        const char* file;
    } cases[] = {
        {"GEOIP", "GEOIP.dat"}, {"GEOSITE", "GEOSITE.dat"}, {"MMDB", "GEOIP.metadb"}, {"ASN", "ASN.mmdb"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Emptied on every pass, so the comparison below sees this row's request alone and also
        // catches a request sent twice.
        f.h.core.geoUpdates.clear();
        GeoDataListItem* r = f.row(view, QString::fromLatin1(c.label));
        ConfigFrame::click(r->syncChip());
        // Both conditions are needed, since a row that has not yet begun is not updating either.
        ASSERT_TRUE(qvtest::waitUntil([&] { return !r->updating() && !f.h.core.geoUpdates.isEmpty(); }));
        EXPECT_EQ(f.h.core.geoUpdates,
                  (QList<UpdateGeoDataParams>{{QString::fromLatin1(c.label), QString::fromLatin1(c.file)}}));
    }
    EXPECT_TRUE(f.host.dialogs.isEmpty()) << "a success shows nothing";

    // The core's complaint, and a core that never answers, are both failures; the line is read again.
    GeoDataListItem* asn = f.row(view, QStringLiteral("ASN"));
    // A text is the core's error message, while the empty optional stands for no reply at all.
    for (const std::optional<QString>& answer :
         {std::optional<QString>(QStringLiteral("download failed")), std::optional<QString>()}) {
        f.h.core.geoAnswer = answer;
        // The host keeps earlier dialogs, so each pass waits for exactly one more than it started
        // with.
        const qsizetype before = f.host.dialogs.size();
        // The row was built before this write. Its line can start with 10B only if it is read
        // again after the failed sync.
        safeWriteAsBytes(f.homeFile(QStringLiteral("ASN.mmdb")), QByteArray(10, 'a'));
        ConfigFrame::click(asn->syncChip());
        ASSERT_TRUE(qvtest::waitUntil([&] { return f.host.dialogs.size() == before + 1; }));
        EXPECT_TRUE(qvtest::waitUntil([&] { return !asn->updating(); }));
        EXPECT_TRUE(asn->fileLine().startsWith(QStringLiteral("10B")));
    }
}

TEST(ResourcesView, EditStoresOnlyANewValidAddressUnderItsOwnKey) {
    ResourcesFrame f;
    ResourcesView* view = f.page();
    GeoDataListItem* geosite = f.row(view, QStringLiteral("GEOSITE"));
    // Opens the editor, types the text and submits it. An assertion that fails in here leaves only
    // the lambda, not the test.
    const auto answer = [&](const QString& text) {
        ConfigFrame::click(geosite->editChip());
        auto* d = f.layer<InputDialog>();
        ASSERT_NE(d, nullptr);
        // Opened at the default address, it offers no reset.
        if (geosite->url() == defaultGeoXUrl().geosite) {
            EXPECT_EQ(d->findChild<QWidget*>(QStringLiteral("resetButton")), nullptr);
        }
        d->field()->setText(text);
        ConfigFrame::click(d->findChild<QWidget*>(QStringLiteral("submitButton")));
        if (!text.isEmpty()) {
            EXPECT_TRUE(f.closed());
        }
    };
    // A copy, so that it keeps the old addresses when the stored ones change.
    const GeoXUrl before = f.core().geoXUrl;

    answer(before.geosite); // unchanged: nothing stored, nothing shown
    answer(QStringLiteral("not a url"));
    // The refusal arrives after the editor has closed, so it has to be waited for.
    ASSERT_TRUE(qvtest::waitUntil([&] { return !f.host.dialogs.isEmpty(); }));
    EXPECT_EQ(f.host.dialogs.last().title, QStringLiteral("GEOSITE"));
    EXPECT_EQ(f.host.dialogs.last().message, QStringLiteral("Invalid url"));
    EXPECT_EQ(f.core().geoXUrl, before);

    // A scheme other than http is accepted as well.
    answer(QStringLiteral("ftp://mirror.example/geosite.dat"));
    GeoXUrl expected = before;
    expected.geosite = QStringLiteral("ftp://mirror.example/geosite.dat");
    // The whole set of addresses is compared, so a write under another file's key would fail here
    // too.
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.core().geoXUrl == expected; }));
    EXPECT_EQ(geosite->url(), expected.geosite);
    // The one dialog is still the refusal from before; a stored address is not announced.
    EXPECT_EQ(f.host.dialogs.size(), 1);

    // An empty field keeps the dialog open.
    ConfigFrame::click(geosite->editChip());
    auto* d = f.layer<InputDialog>();
    ASSERT_NE(d, nullptr);
    // The address now differs from the default, so the editor offers the reset it left out
    // earlier.
    EXPECT_NE(d->findChild<QWidget*>(QStringLiteral("resetButton")), nullptr);
    d->field()->setText(QString());
    ConfigFrame::click(d->findChild<QWidget*>(QStringLiteral("submitButton")));
    // Gives a close that was merely queued the chance to run before the dialog is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(d->isClosing());
}
