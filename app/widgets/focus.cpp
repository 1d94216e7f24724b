/*
 * A filter on the application object turns presses, clicks, taps and wheel turns into one shared
 * flag, and showsKeyboardFocus combines that flag with a widget's own focus when it paints. The
 * flag starts false and changes only once trackKeyboardFocus has run.
 */
#include "widgets/focus.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace qv {

namespace {

bool keyboardInUse = false;

// Sees every input event of the application before its receiver does.
class InputWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::KeyPress:
            use(true);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::Wheel:
            use(false);
            break;
        default:
            break;
        }
        // False passes the event on, so watching never takes input from its receiver.
        return false;
    }

private:
    static void use(bool keyboard) {
        // Typing on with the keyboard repaints nothing; only a change of input kind redraws the
        // focused widget.
        if (keyboardInUse == keyboard) return;
        keyboardInUse = keyboard;
        if (QWidget* focused = QApplication::focusWidget()) focused->update();
    }
};

} // namespace

void trackKeyboardFocus() {
    // The static initialiser runs once, so many constructors can call this and still share one
    // filter, which qApp owns.
    static const bool installed = [] {
        qApp->installEventFilter(new InputWatcher(qApp));
        return true;
    }();
    (void)installed;
}

bool showsKeyboardFocus(const QWidget* w) {
    return keyboardInUse && w->hasFocus();
}

} // namespace qv
