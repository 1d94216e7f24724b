#pragma once

// System-wide hot keys. Under X11 the keys are grabbed on the root window through a connection of our own to
// the display, so they work while the client's window is hidden. A Wayland session lets no program grab keys,
// and without a display there is nothing to grab on: there the bindings are kept and reported as not
// registered, never pretended.

#include "enum/enum.h"
#include "models/record.h"

#include <QString>

#include <functional>
#include <memory>

namespace qv {

struct HotKeyBinding {
    quint32 key = 0; // USB HID usage (page and usage)
    OrderedSet<KeyboardModifier> modifiers;
    QString identity; // a fresh UUID per registration
};

class HotKeyPlatform {
public:
    virtual ~HotKeyPlatform() = default;
    // Whether keys can be grabbed at all here; when not, why.
    virtual bool isAvailable() const = 0;
    virtual QString unavailableReason() const = 0;
    // Grabs the key; handler runs on the event loop at each press. False, with the reason, when the system
    // did not take it (no such key here, a modifier it has not, another program holds the combination).
    virtual bool registerHotKey(const HotKeyBinding& binding, std::function<void()> handler,
                                QString* reason = nullptr) = 0;
    // Releases every key this process grabbed.
    virtual void unregisterAll() = 0;

    // X11 when a display is reachable and the session is not Wayland, otherwise the platform that keeps and
    // reports.
    static std::unique_ptr<HotKeyPlatform> detect();
};

// No key can be grabbed: every registration is kept with the reason.
class UnavailableHotKeys final : public HotKeyPlatform {
public:
    explicit UnavailableHotKeys(QString reason) : reason_(std::move(reason)) {}
    bool isAvailable() const override { return false; }
    QString unavailableReason() const override { return reason_; }
    bool registerHotKey(const HotKeyBinding& binding, std::function<void()> handler,
                        QString* reason) override;
    void unregisterAll() override { kept_.clear(); }
    const QList<HotKeyBinding>& kept() const { return kept_; }

private:
    QString reason_;
    QList<HotKeyBinding> kept_;
};

class X11HotKeys final : public HotKeyPlatform {
public:
    // display: an X display name such as ":1"; empty for $DISPLAY.
    explicit X11HotKeys(const QString& display = {});
    ~X11HotKeys() override;
    bool isAvailable() const override;
    QString unavailableReason() const override;
    bool registerHotKey(const HotKeyBinding& binding, std::function<void()> handler,
                        QString* reason) override;
    void unregisterAll() override;

    // The X keysym of a HID usage, 0 when the key has none here.
    static quint32 keysymOf(quint32 usage);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qv
