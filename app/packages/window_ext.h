#pragma once

// The window binding: channel "window_ext". The client sends "setWindowCornerPreference" {"round": bool};
// the native side (the window layer of the shell) calls "taskbarCreated" and "shouldTerminate" through
// handleNativeCall, and every listener's onShouldTerminate runs for the latter.

#include "packages/method_channel.h"

#include <QList>

namespace qv {

class WindowExtListener {
public:
    virtual ~WindowExtListener() = default;
    virtual void onShouldTerminate() {}
};

class WindowExtManager {
public:
    static constexpr char kChannel[] = "window_ext";

    static WindowExtManager& instance();

    void addListener(WindowExtListener* listener);
    void removeListener(WindowExtListener* listener);

    // Sends the preference and waits for the answer, which it ignores; the channel's error reaches the
    // caller.
    QCoro::Task<void> setWindowCornerPreference(bool round);

    // A call from the native side: "shouldTerminate" runs every listener's onShouldTerminate in order,
    // "taskbarCreated" and other names nothing. The answer to the native side is empty.
    void handleNativeCall(const QString& method);

private:
    WindowExtManager() = default;
    MethodChannel channel_{QString::fromLatin1(kChannel)};
    QList<WindowExtListener*> listeners_;
    bool dispatching_ = false;
};

} // namespace qv
