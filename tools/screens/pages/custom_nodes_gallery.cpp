// The custom nodes page: three stored nodes (one with a long name), and with none.

#include "checks/screen_checks.h"
#include "views/custom_nodes/zentorra_custom_nodes_view.h"
#include "widgets/navigator.h"
#include "widgets/screen_gallery.h"
#include "widgets/screen_routes.h"
#include "widgets/view_context.h"
#include "zentorra/custom_nodes/zentorra_custom_nodes.h"

#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace custom_nodes_gallery {

using namespace qv;

// The nodes in memory.
struct GalleryNodesPort final : ZentorraCustomNodesPort {
    // Starts as an empty array, which is what the empty scene shows; the filled scene replaces it
    // before the view is made.
    Json nodes = Json::array();
    QCoro::Task<Json> load() override { co_return nodes; }
    QCoro::Task<void> save(Json next) override {
        // Replaces the whole list, without merging, so a later load() returns just what was last
        // saved. Changes last as long as this object.
        nodes = std::move(next);
        co_return;
    }
    void reapply() override {}
};

class CustomNodesGallery : public QWidget {
public:
    // Fills the port first, then builds the context and the view, so that the view finds the nodes
    // in place however early it loads them.
    CustomNodesGallery(ScreenFrame& f, bool filled) : QWidget(f.window) {
        // The adjacent literals join into one text of three lines, one link each. The part after #
        // is the percent-encoded name, so Tokyo%2001 reads as "Tokyo 01". The second member of the
        // parser's result is the list of nodes.
        if (filled)
            port_.nodes =
                parseZentorraNodeInput(
                    "vless://6a2f@203.0.113.7:443?security=reality&pbk=K&type=grpc&serviceName=g#Tokyo%2001\n"
                    "hy2://pw@hy.example.net:8443#%F0%9F%87%B8%F0%9F%87%AC%20Singapore%20Premium%20Line%20"
                    "with%20a%20very%20long%20name%20for%20testing\n"
                    "ss://aes-128-gcm:pw@198.51.100.20:8388#Frankfurt")
                    .second;
        // The nodes' names are the user's.
        declareSampleData(f.window,
                          {QStringLiteral("Singapore Premium Line with a very long name for testing")});
        // A copy of the frame's ports with one replaced, so the others stay as the frame has them.
        ViewPorts ports = f.ctx.ports();
        ports.customNodes = &port_;
        ctx_ = new ViewContext({&f.ctx.state(), &f.ctx.theme(), &f.ctx.render(), f.ctx.services(), nullptr,
                                &f.ctx.elements(), ports},
                               this);
        ctx_->setOverlay(f.ctx.overlay());
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new Navigator(*ctx_, new ZentorraCustomNodesView(*ctx_), this));
    }

private:
    GalleryNodesPort port_;
    ViewContext* ctx_;
};

// Both screens use the same route and differ in whether the port is filled.
ScreenRegistration filled(QStringLiteral("custom-nodes"), routes::kCustomNodes,
                          [](ScreenFrame& f) { return new CustomNodesGallery(f, true); });
ScreenRegistration empty(QStringLiteral("custom-nodes_empty"), routes::kCustomNodes,
                         [](ScreenFrame& f) { return new CustomNodesGallery(f, false); });

} // namespace custom_nodes_gallery
