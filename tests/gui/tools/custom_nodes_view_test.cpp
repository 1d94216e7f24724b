// The custom nodes page over the real nodes file: adding pasted links (merged by name), the messages,
// deleting, a failed save, and names painted as plain text.

#include "gui/config/config_frame.h"
#include "views/custom_nodes/zentorra_custom_nodes_view.h"
#include "widgets/buttons.h"
#include "widgets/emoji_text.h"
#include "widgets/input_dialog.h"
#include "zentorra/custom_nodes/zentorra_custom_nodes.h"

#include <QLabel>

#include <nlohmann/json.hpp>

using namespace qv;

namespace {

// The nodes file in the frame's home, and how often the page asked for the configuration again.
struct FileNodesPort final : ZentorraCustomNodesPort {
    // Folder of the nodes file. NodesFrame sets it before a page is built, as the page loads on
    // opening.
    QString dir;
    int reapplies = 0;
    // Read at each save, so a test can switch it on after the page has already saved with success.
    bool failSaves = false;
    QCoro::Task<Json> load() override { return loadZentorraCustomNodes(dir); }
    QCoro::Task<void> save(Json nodes) override {
        // This method is no coroutine, so the exception leaves the call itself rather than the
        // returned task. The file is not touched.
        if (failSaves) throw std::runtime_error("disk full");
        return saveZentorraCustomNodes(dir, std::move(nodes));
    }
    void reapply() override { ++reapplies; }
};

struct NodesFrame : ConfigFrame {
    FileNodesPort port;
    NodesFrame() {
        port.dir = h.services->paths.profilesPath();
        ViewPorts ports = ctx.ports();
        ports.customNodes = &port;
        ctx.setPorts(ports);
    }
    ZentorraCustomNodesView* page() {
        auto* view = show(new ZentorraCustomNodesView(ctx));
        // Loading is asynchronous; without the wait a test could read the list before the file's
        // nodes are in it.
        EXPECT_TRUE(qvtest::waitUntil([view] { return view->isLoaded(); }));
        return view;
    }
    // Reads the file afresh, past the page, so it tells what was really saved. A node without a
    // name makes at() throw.
    QStringList stored() {
        QStringList out;
        for (const Json& n : qvtest::run(loadZentorraCustomNodes(port.dir)))
            out << QString::fromStdString(n.at("name").get<std::string>());
        return out;
    }
};

QString customNamed(const QString& name) {
    return QString::fromUtf8(kZentorraCustomNodePrefix) + name;
}

} // namespace

TEST(CustomNodesPage, AddsWhatItRecognisesMergedByNameAndSaysWhatItDidNot) {
    NodesFrame f;
    ZentorraCustomNodesView* view = f.page();
    EXPECT_TRUE(view->nodeNames().isEmpty());
    EXPECT_TRUE(view->findChild<QLabel*>(QStringLiteral("customNodesEmpty"))->isVisible());

    // Two complete links and one without a port: 2 added and 1 failed, told in one notice with a
    // line break between the two counts.
    view->input()->setText(
        "trojan://pw@a.example:443#A\nvless://u@b.example:443#B\ntrojan://pw@broken.example#C");
    qvtest::run(view->add());
    EXPECT_EQ(view->nodeNames(), (QStringList{customNamed("A"), customNamed("B")}));
    EXPECT_EQ(f.stored(), view->nodeNames());
    EXPECT_EQ(view->input()->text(), QString());
    // One request for the whole batch, not one for each link.
    EXPECT_EQ(f.port.reapplies, 1);
    ASSERT_EQ(f.host.notices.size(), 1);
    EXPECT_EQ(f.host.notices.last(),
              f.ctx.l10n().ztCustomNodesAdded(2) + "\n" + f.ctx.l10n().ztCustomNodesFailed(1));
    EXPECT_FALSE(view->findChild<QLabel*>(QStringLiteral("customNodesEmpty"))->isVisible());
    EXPECT_FALSE(view->isBusy());

    // A node of a stored name takes its place and counts as added.
    view->input()->setText("ss://aes-128-gcm:pw@c.example:8388#A");
    qvtest::run(view->add());
    EXPECT_EQ(view->nodeNames(), (QStringList{customNamed("A"), customNamed("B")}));
    const Json nodes = qvtest::run(loadZentorraCustomNodes(f.port.dir));
    // The first entry came from a trojan link. Finding ss at index 0 shows it was replaced where
    // it stood, not appended.
    EXPECT_EQ(nodes[0].at("type"), "ss");
    EXPECT_EQ(f.host.notices.last(), f.ctx.l10n().ztCustomNodesAdded(1));

    // Nothing recognised: the count (1 for an empty field), the text kept, nothing saved.
    const std::pair<QString, int> refused[] = {{"not a link\nnor-this", 4}, {"   ", 1}};
    // Text is split at blanks as well as line breaks, so "not", "a", "link" and "nor-this" make
    // four failures.
    for (const auto& [text, count] : refused) {
        view->input()->setText(text);
        qvtest::run(view->add());
        EXPECT_EQ(f.host.notices.last(), f.ctx.l10n().ztCustomNodesFailed(count));
        EXPECT_EQ(view->input()->text(), text);
    }
    // One for each of the two adds that stored something; the refused ones ask for no new
    // configuration.
    EXPECT_EQ(f.port.reapplies, 2);
    EXPECT_EQ(view->nodeNames().size(), 2);
}

TEST(CustomNodesPage, DeletesWithoutAskingAndAReopenedPageShowsTheFile) {
    NodesFrame f;
    // The parser gives the number of failures first, then the nodes. It also puts the prefix on
    // the names: the raw JSON saved in the last test shows none.
    const auto [failed, parsed] =
        parseZentorraNodeInput("trojan://pw@a.example:443#A trojan://pw@b.example:443#B");
    ASSERT_EQ(failed, 0);
    qvtest::run(saveZentorraCustomNodes(f.port.dir, parsed));
    ZentorraCustomNodesView* view = f.page();
    EXPECT_EQ(view->nodeNames(), (QStringList{customNamed("A"), customNamed("B")}));

    auto buttons = view->findChildren<CommonIconButton*>(QStringLiteral("customNodeDelete"));
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->toolTip(), f.ctx.l10n().delete_());
    buttons[0]->click();
    // The click only starts the deletion, which ends in the event loop.
    ASSERT_TRUE(qvtest::waitUntil([&] { return view->nodeNames().size() == 1; }));
    EXPECT_EQ(view->nodeNames(), QStringList{customNamed("B")});
    EXPECT_EQ(f.stored(), QStringList{customNamed("B")});
    EXPECT_EQ(f.host.notices.last(), f.ctx.l10n().ztCustomNodesDeleted());
    EXPECT_EQ(f.port.reapplies, 1);

    // A failed save leaves the list and the field as they were and no message.
    f.port.failSaves = true;
    // Taken now because the notice of the deletion is already in the list.
    const qsizetype notices = f.host.notices.size();
    view->input()->setText("trojan://pw@c.example:443#C");
    // The exception reaches the caller through the page's task, and on its way out the page must
    // clear its busy state and enable the button again.
    EXPECT_THROW(qvtest::run(view->add()), std::runtime_error);
    EXPECT_EQ(view->nodeNames(), QStringList{customNamed("B")});
    EXPECT_EQ(view->input()->text(), "trojan://pw@c.example:443#C");
    EXPECT_FALSE(view->isBusy());
    EXPECT_TRUE(view->findChild<CommonButton*>(QStringLiteral("customNodesAdd"))->isEnabled());
    EXPECT_EQ(f.host.notices.size(), notices);
}

TEST(CustomNodesPage, NamesAndServersArePaintedAsPlainText) {
    NodesFrame f;
    // Saved as raw JSON without the parser, so the name has no prefix and its tags stay as
    // written.
    qvtest::run(saveZentorraCustomNodes(
        f.port.dir,
        Json::parse(R"([{"name": "<b>bold</b>", "type": "ss", "server": "<i>s</i>", "port": 1}])")));
    ZentorraCustomNodesView* view = f.page();
    auto* name = view->findChild<EmojiText*>(QStringLiteral("customNodeName"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), "<b>bold</b>");
    auto* address = view->findChild<QLabel*>(QStringLiteral("customNodeAddress"));
    ASSERT_TRUE(address);
    // text() returns the same string in either format, so the format is checked too. A label left
    // on automatic detection would take the tags for rich text and show an italic s.
    EXPECT_EQ(address->textFormat(), Qt::PlainText);
    EXPECT_EQ(address->text(), "ss · <i>s</i>:1");
}
