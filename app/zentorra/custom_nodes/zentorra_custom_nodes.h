#pragma once

// Custom nodes (developer mode): single proxies the user pastes as share links (vless, vmess, trojan, ss,
// hysteria2/hy2) or as proxy objects in the core's own form, kept in "zt_custom_nodes.json" in the profiles
// directory and added to every generated configuration, but only to the three fixed selection groups, never
// to a group that picks its member by itself. A node is a JSON object in the core's proxy form whose name
// carries the custom prefix; its other keys pass on to the core unchanged. Pasted text is outside input: a
// node needs a type and a server text and a port within 1-65535, and anything else counts as a failure.

#include "models/json_fwd.h"

#include <QCoroTask>
#include <QString>

#include <optional>
#include <utility>

namespace qv {

class SetupReapplySteps;
class StateContainer;

// A test tube, a blank, "custom" and a middle dot.
inline constexpr char kZentorraCustomNodePrefix[] = "🧪 自定义·";
inline constexpr char kZentorraCustomNodesFileName[] = "zt_custom_nodes.json";

// The pasted text's nodes (a JSON array) and how many of its entries were not recognised.
std::pair<int, Json> parseZentorraNodeInput(const QString& text);
// One share link's node; none for an unknown scheme or a link without what the scheme needs. May throw on
// malformed content (callers count it as a failure).
std::optional<Json> parseZentorraNodeLink(const QString& link);

namespace zentorra_nodes {
// A proxy object in the core's form as a node: a copy with the name prefixed and the port an integer.
std::optional<Json> _fromClashMap(const Json& map);
// Standard or URL-safe Base64, padded or not, as UTF-8 text; throws on anything else.
QString _b64(const QString& text);
// Only "1" and "true".
bool _truthy(const std::optional<QString>& value);
QString _prefixed(const QString& name);
} // namespace zentorra_nodes

QString zentorraCustomNodesFile(const QString& profilesPath);
// The stored nodes (a JSON array); a missing or unreadable file gives none (the latter with a warning).
QCoro::Task<Json> loadZentorraCustomNodes(QString profilesPath);
// Writes the whole list; failures are raised.
QCoro::Task<void> saveZentorraCustomNodes(QString profilesPath, Json nodes);
// The configuration with the nodes added to its proxies (a name already taken is left out) and to the
// three selection groups, before their trailing manual entries.
Json injectZentorraCustomNodes(Json config, const Json& nodes);
// The stored nodes injected into config; the configuration generation's hook in developer mode.
QCoro::Task<Json> injectStoredZentorraCustomNodes(QString profilesPath, Json config);

// What the custom nodes page reaches: the stored list, and the configuration generated again so that the
// core sees a change at once.
class ZentorraCustomNodesPort {
public:
    virtual ~ZentorraCustomNodesPort() = default;
    virtual QCoro::Task<Json> load() = 0;
    virtual QCoro::Task<void> save(Json nodes) = 0;
    virtual void reapply() = 0;
};

// The port over the profiles directory of the action services and the connection's apply.
class ClientZentorraCustomNodesPort final : public ZentorraCustomNodesPort {
public:
    // apply outlives the port.
    ClientZentorraCustomNodesPort(StateContainer& container, SetupReapplySteps& apply)
        : container_(container), apply_(apply) {}
    QCoro::Task<Json> load() override;
    QCoro::Task<void> save(Json nodes) override;
    void reapply() override;

private:
    QString profilesPath() const;
    StateContainer& container_;
    SetupReapplySteps& apply_;
};

} // namespace qv
