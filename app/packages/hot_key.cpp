/*
 * Grabs system-wide keys on the X root window and calls a handler at each press, or keeps the
 * bindings unregistered where no grab is possible. detect() chooses between the two from the
 * environment and from whether the X connection succeeds. The X11 side reads the keyboard mapping
 * at construction, turns a HID usage into a keysym and then a keycode, and grabs that keycode once
 * per lock-key variant. Presses arrive through a socket notifier, or through drain() after a
 * registration, and are matched against the recorded grabs.
 */
#include "packages/hot_key.h"

#include "models/print.h"

#include <QHash>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>

namespace qv {

// The handler is dropped, since no press can ever reach it here; the binding is kept even though
// the answer is false.
bool UnavailableHotKeys::registerHotKey(const HotKeyBinding& binding, std::function<void()>,
                                        QString* reason) {
    kept_.append(binding);
    if (reason) *reason = reason_;
    return false;
}

std::unique_ptr<HotKeyPlatform> HotKeyPlatform::detect() {
    // Wayland is tested before DISPLAY because such a session usually sets DISPLAY too, for
    // XWayland, and would otherwise pass for X11.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
        qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0)
        return std::make_unique<UnavailableHotKeys>(
            QStringLiteral("a Wayland session does not let programs grab keys system-wide"));
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return std::make_unique<UnavailableHotKeys>(QStringLiteral("no X display to grab keys on"));
    auto x11 = std::make_unique<X11HotKeys>();
    // The constructor records a failed connection instead of throwing, so the outcome has to be
    // asked for here.
    if (!x11->isAvailable()) return std::make_unique<UnavailableHotKeys>(x11->unavailableReason());
    return x11;
}

// ---- X11 -----------------------------------------------------------------------------------------------

namespace {

constexpr quint32 kPage = 0x70000;

// Keysyms of the X protocol's standard set.
constexpr quint32 XK_Num_Lock = 0xff7f, XK_Alt_L = 0xffe9, XK_Alt_R = 0xffea, XK_Super_L = 0xffeb,
                  XK_Super_R = 0xffec;

} // namespace

// Letters, digits and function keys run in step with their keysyms and are computed; the rest come
// from a table. Usage 0x70005 gives u = 5 and so 'a' + 1 = 'b'. Letters come out in lower case,
// the keysym of the unshifted key.
quint32 X11HotKeys::keysymOf(quint32 usage) {
    if (usage < kPage || usage > kPage + 0xff) return 0;
    const quint32 u = usage - kPage;
    if (u >= 0x04 && u <= 0x1d) return 'a' + (u - 0x04);
    // Covers 1 to 9 only: the usage of 0 follows that of 9, while the character '0' precedes '1',
    // so 0 sits in the table.
    if (u >= 0x1e && u <= 0x26) return '1' + (u - 0x1e);
    if (u >= 0x3a && u <= 0x45) return 0xffbe + (u - 0x3a); // F1..F12
    static const QHash<quint32, quint32> others = {
        {0x27, '0'},    {0x28, 0xff0d}, {0x29, 0xff1b}, {0x2a, 0xff08}, {0x2b, 0xff09}, {0x2c, ' '},
        {0x2d, '-'},    {0x2e, '='},    {0x2f, '['},    {0x30, ']'},    {0x31, '\\'},   {0x33, ';'},
        {0x34, '\''},   {0x35, '`'},    {0x36, ','},    {0x37, '.'},    {0x38, '/'},    {0x39, 0xffe5},
        {0x49, 0xff63}, {0x4a, 0xff50}, {0x4b, 0xff55}, {0x4c, 0xffff}, {0x4d, 0xff57}, {0x4e, 0xff56},
        {0x4f, 0xff53}, {0x50, 0xff51}, {0x51, 0xff54}, {0x52, 0xff52}, {0xe0, 0xffe3}, {0xe1, 0xffe1},
        {0xe2, 0xffe9}, {0xe3, 0xffeb}, {0xe4, 0xffe4}, {0xe5, 0xffe2}, {0xe6, 0xffea}, {0xe7, 0xffec}};
    // A usage absent from the table, such as 0x32, gives 0, which registerHotKey reports as a key
    // without a key code.
    return others.value(u, 0);
}

struct X11HotKeys::Impl {
    struct Grab {
        xcb_keycode_t keycode = 0;
        quint16 mods = 0;
        QList<quint16> variants; // mods with the lock keys that must not matter
        std::function<void()> handler;
    };

    xcb_connection_t* c = nullptr;
    // Stays 0 until the constructor has found a screen; the destructor releases grabs only when it
    // is set.
    xcb_window_t root = 0;
    QString error;
    std::unique_ptr<QSocketNotifier> notifier;
    QHash<quint32, xcb_keycode_t> keycodeOfKeysym;
    // The customary assignments, kept when the modifier map cannot be read or does not list the
    // key in question.
    quint16 altMask = XCB_MOD_MASK_1, metaMask = XCB_MOD_MASK_4, numLockMask = XCB_MOD_MASK_2;
    QList<Grab> grabs;

    void readKeyboard() {
        const xcb_setup_t* setup = xcb_get_setup(c);
        const xcb_keycode_t min = setup->min_keycode, max = setup->max_keycode;
        auto cookie = xcb_get_keyboard_mapping(c, min, quint8(max - min + 1));
        xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(c, cookie, nullptr);
        // keycodeOfKeysym then stays empty, so each later registration fails for want of a key
        // code.
        if (!map) return;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        const int per = map->keysyms_per_keycode;
        QHash<xcb_keycode_t, QList<quint32>> symsOf;
        for (int k = 0; k <= max - min; ++k) {
            for (int level = 0; level < per; ++level) {
                // The table is flat, with per entries for each keycode: with min 8 and per 7,
                // keycode 38 is k = 30 and owns entries 210 to 216.
                const quint32 sym = syms[k * per + level];
                // 0 is NoSymbol, which fills the unused levels.
                if (sym == 0) continue;
                symsOf[xcb_keycode_t(min + k)].append(sym);
                // A keysym may sit on several keys; the lowest keycode wins because the keycodes
                // are walked upwards.
                if (!keycodeOfKeysym.contains(sym)) keycodeOfKeysym.insert(sym, xcb_keycode_t(min + k));
            }
        }
        free(map);

        auto modCookie = xcb_get_modifier_mapping(c);
        xcb_get_modifier_mapping_reply_t* mods = xcb_get_modifier_mapping_reply(c, modCookie, nullptr);
        if (!mods) return;
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods);
        const int perMod = mods->keycodes_per_modifier;
        // Rows 0 to 2 are Shift, Lock and Control, whose masks are fixed; only the meaning of the
        // other five varies between keyboards.
        for (int m = 3; m < 8; ++m) { // Mod1..Mod5
            for (int i = 0; i < perMod; ++i) {
                // Unused slots hold keycode 0, which symsOf does not contain, so they give an
                // empty list and match nothing.
                const QList<quint32> s = symsOf.value(codes[m * perMod + i]);
                const quint16 mask = quint16(1u << m);
                if (s.contains(XK_Alt_L) || s.contains(XK_Alt_R)) altMask = mask;
                if (s.contains(XK_Super_L) || s.contains(XK_Super_R)) metaMask = mask;
                if (s.contains(XK_Num_Lock)) numLockMask = mask;
            }
        }
        free(mods);
    }

    // Takes the queued events without blocking. Handlers run synchronously from here, and each
    // event is allocated by xcb and has to be freed.
    void drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
                const auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
                for (const Grab& g : std::as_const(grabs)) {
                    // The low eight bits of state are the modifiers; the bits above them are mouse
                    // buttons, which must not stop a match.
                    if (g.keycode == press->detail && g.variants.contains(press->state & 0xff)) {
                        auto handler = g.handler; // a handler may change the grabs
                        if (handler) handler();
                        // The loop has to end here: after the handler has run, g and the iteration
                        // itself may refer to a list that was changed or cleared.
                        break;
                    }
                }
            }
            free(event);
        }
    }
};

X11HotKeys::X11HotKeys(const QString& display) : d(std::make_unique<Impl>()) {
    const QByteArray name = display.toLocal8Bit();
    int screenNumber = 0;
    // A null name makes xcb read $DISPLAY. A failed connect still returns a connection object,
    // which is why the error is asked for separately and the destructor disconnects in that case
    // too.
    d->c = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (!d->c || xcb_connection_has_error(d->c)) {
        d->error = QStringLiteral("cannot connect to the X display");
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(d->c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    // The iterator has run past the last screen, so its data must not be read.
    if (!it.rem) {
        d->error = QStringLiteral("the X display has no screen");
        return;
    }
    d->root = it.data->root;
    d->readKeyboard();
    // Delivers presses through the event loop of the thread that constructs this object.
    d->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(d->c), QSocketNotifier::Read);
    QObject::connect(d->notifier.get(), &QSocketNotifier::activated, [this] { d->drain(); });
}

X11HotKeys::~X11HotKeys() {
    // The notifier watches the connection's descriptor, so it has to go before xcb_disconnect
    // closes it.
    d->notifier.reset();
    if (d->c) {
        if (d->root) unregisterAll();
        xcb_disconnect(d->c);
    }
}

bool X11HotKeys::isAvailable() const {
    // An empty error is the mark of a usable connection; both failure paths of the constructor set
    // it.
    return d->error.isEmpty();
}

QString X11HotKeys::unavailableReason() const {
    return d->error;
}

// Translates the binding into a keycode and a modifier mask, asks for all variants, and records
// the grab only if the server granted each of them. A refusal of one variant undoes the whole
// registration.
bool X11HotKeys::registerHotKey(const HotKeyBinding& binding, std::function<void()> handler,
                                QString* reason) {
    auto fail = [&](const QString& why) {
        if (reason) *reason = why;
        return false;
    };
    if (!isAvailable()) return fail(d->error);
    const quint32 sym = keysymOf(binding.key);
    // 0 can stand for "not found" because X keycodes start at 8.
    const xcb_keycode_t keycode = sym ? d->keycodeOfKeysym.value(sym, 0) : 0;
    if (!keycode) return fail(QStringLiteral("the key has no key code on this keyboard"));
    quint16 mods = 0;
    for (const KeyboardModifier m : binding.modifiers) {
        switch (m) {
        case KeyboardModifier::alt:
            mods |= d->altMask;
            break;
        case KeyboardModifier::capsLock:
            mods |= XCB_MOD_MASK_LOCK;
            break;
        case KeyboardModifier::control:
            mods |= XCB_MOD_MASK_CONTROL;
            break;
        case KeyboardModifier::meta:
            mods |= d->metaMask;
            break;
        case KeyboardModifier::shift:
            mods |= XCB_MOD_MASK_SHIFT;
            break;
        case KeyboardModifier::fn:
            // Nothing has been sent to the server yet, so there is nothing to undo.
            return fail(QStringLiteral("X11 has no Fn modifier"));
        }
    }
    // Num Lock, and Caps Lock unless the binding asks for it, must not matter.
    Impl::Grab grab{keycode, mods, {}, std::move(handler)};
    // X matches a grab's modifiers exactly, so each lock state needs its own grab. Control and Alt
    // with the default masks give mods 4 + 8 = 12 and the variants 12, 28 (Num Lock), 14 (Caps
    // Lock) and 30 (both). A binding that includes Caps Lock needs only two.
    QList<quint16> ignored = {0, d->numLockMask};
    if (!(mods & XCB_MOD_MASK_LOCK))
        ignored += {XCB_MOD_MASK_LOCK, quint16(d->numLockMask | XCB_MOD_MASK_LOCK)};
    QList<xcb_void_cookie_t> cookies;
    for (const quint16 extra : ignored) {
        grab.variants.append(quint16(mods | extra));
        // The requests go out together and are checked afterwards, which avoids waiting for the
        // server after each one. The asynchronous modes keep the keyboard from freezing while a
        // grab is active.
        cookies.append(xcb_grab_key_checked(d->c, 1, d->root, quint16(mods | extra), keycode,
                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool refused = false;
    for (const auto& cookie : cookies) {
        // A null result means the grab was granted. The loop goes on after a refusal so that each
        // cookie's error is collected and freed.
        if (xcb_generic_error_t* error = xcb_request_check(d->c, cookie)) {
            refused = true;
            free(error);
        }
    }
    if (refused) {
        // Some variants may have been granted before another was refused, so all of them are
        // released.
        for (const quint16 variant : grab.variants)
            xcb_ungrab_key(d->c, keycode, d->root, variant);
        xcb_flush(d->c);
        d->drain();
        return fail(QStringLiteral("another program holds this key combination"));
    }
    d->grabs.append(std::move(grab));
    d->drain(); // the checks may have queued events
    return true;
}

void X11HotKeys::unregisterAll() {
    if (!isAvailable()) return;
    for (const Impl::Grab& g : std::as_const(d->grabs)) {
        for (const quint16 variant : g.variants)
            xcb_ungrab_key(d->c, g.keycode, d->root, variant);
    }
    // Presses still queued from before the release find no grab and are freed without a handler
    // call.
    d->grabs.clear();
    // A round trip, not only a flush: once it returns the server has released the keys, so that another
    // connection (another program, or this one's next registration) may take them at once.
    std::free(xcb_get_input_focus_reply(d->c, xcb_get_input_focus(d->c), nullptr));
}

} // namespace qv
