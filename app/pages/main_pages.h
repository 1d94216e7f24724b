#pragma once
// Layer: gui.

// The views behind the main page labels; a label whose screen is not built yet keeps the placeholder.

#include "pages/home_page.h"

#include <memory>

namespace qv {

class ConnectActions;
class DelayTestEngine;
class Picker;
class ProvidersControl;
class ModeActions;
class ProxiesControl;

// What the views reach beyond the view context; each may be none until its layer is running.
struct MainPageParts {
    DelayTestEngine* delays = nullptr;
    ProxiesControl* proxies = nullptr;
    ProvidersControl* providers = nullptr;
    Picker* picker = nullptr; // the file dialog of the providers sheet
    // The dashboard's connection road and routing changes.
    std::shared_ptr<ConnectActions> connect;
    std::shared_ptr<ModeActions> modes;
};

MainPageBuilder mainPageBuilder(MainPageParts parts = {});

} // namespace qv
