#pragma once

// The window and its navigation: whether the start-up finished, the back block, the page shown, the view size
// and its layout class, the side bar's width, the platform's brightness and version, and the system-bar
// style.

#include "base/state.h"
#include "models/app_state.h"

namespace qv {

class Init : public AutoDisposeNotifierMixin<bool> {};
// Blockers are counted, so that the first of two to end does not unblock closing while the other lasts.
class BackBlock : public AutoDisposeNotifierMixin<bool> {
public:
    void backBlock() {
        ++blockers_;
        setValue(true);
    }
    void unBackBlock() {
        if (blockers_ > 0) --blockers_;
        setValue(blockers_ > 0);
    }

private:
    int blockers_ = 0;
};
class CurrentPageLabel : public AutoDisposeNotifierMixin<PageLabel> {
public:
    void toProfiles() { setValue(PageLabel::profiles); }
};
class ViewSize : public AutoDisposeNotifierMixin<Size> {};
class SideWidth : public AutoDisposeNotifierMixin<double> {};
class SystemBrightness : public AutoDisposeNotifierMixin<Brightness> {
public:
    Brightness build() override { return Brightness::dark; }
};
class Version : public AutoDisposeNotifierMixin<int> {};
class SystemUiOverlayStyleState : public AutoDisposeNotifierMixin<SystemUiOverlayStyle> {};

extern const NotifierProvider<Init> initProvider;
extern const NotifierProvider<BackBlock> backBlockProvider;
extern const NotifierProvider<CurrentPageLabel> currentPageLabelProvider;
extern const NotifierProvider<ViewSize> viewSizeProvider;
extern const NotifierProvider<SideWidth> sideWidthProvider;
extern const NotifierProvider<SystemBrightness> systemBrightnessProvider;
extern const NotifierProvider<Version> versionProvider;
extern const NotifierProvider<SystemUiOverlayStyleState> systemUiOverlayStyleStateProvider;
extern const Computed<double> viewWidthProvider;
// Mobile up to a width of 600, laptop up to 840, desktop above (or when the width is not a number).
extern const Computed<ViewMode> viewModeProvider;
extern const Computed<bool> isMobileViewProvider;

} // namespace qv
