#pragma once

// The display name: the application title, the tray tooltip, the start-at-login entry, the WebDAV folder.
inline constexpr char kAppDisplayName[] = "Ondril zentorra";
