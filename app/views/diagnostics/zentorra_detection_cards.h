#pragma once

// The cards of the detection page, each built whole from the page's state (the page replaces a card's
// content when its part of the state changes). Service names, hosts, addresses and regions come from
// outside and are shown as plain text.

#include "views/diagnostics/zentorra_detection_view.h"

#include <QColor>
#include <QString>

#include <functional>

class QLabel;
class QWidget;

namespace qv {

namespace detectColors {
inline const QColor green{0xFF16A34AU};
inline const QColor amber{0xFFF59E0BU};
inline const QColor red{0xFFDC2626U};
inline const QColor latencyRed{0xFFEF4444U};
} // namespace detectColors

// The colour of a latency: green under 300 ms, amber to 799, latency red from 800 and without an answer.
QColor latencyColor(std::optional<int> ms);
// "assets/images/services/<key>.png" for a display name, or empty for the globe.
QString zentorraServiceIconAsset(const QString& name);

// A service's icon at size, or the globe in the neutral colour.
QLabel* zentorraServiceIcon(ViewContext& ctx, const QString& name, int size);

QWidget* detectionDiagContent(ViewContext& ctx, const DetectionPageState& state,
                              std::function<void()> onReset);
QWidget* detectionUnlockTile(ViewContext& ctx, const UnlockResult& result);
QWidget* detectionLatencyContent(ViewContext& ctx, const QString& title, const QColor& dot,
                                 const QList<LatencyResult>& results);
// The exit address's pairs, perLine of them on a line (the mobile view keeps 2).
QWidget* detectionIpContent(ViewContext& ctx, const DetectionPageState& state, int perLine = 4);
QWidget* detectionSplitContent(ViewContext& ctx, const QList<SplitRouteResult>& results);

} // namespace qv
