#pragma once

// What the requests and logs pages share: a callback run once after the next drawn frame (asked for only
// while the page is shown and the window renders).

#include <QObject>

#include <functional>

class QWidget;

namespace qv {

class ViewContext;

class AfterFrame : public QObject {
    Q_OBJECT
public:
    AfterFrame(ViewContext& ctx, QWidget* page);
    // Runs fn after the page's next frame, replacing a callback still waiting.
    void request(std::function<void()> fn);
    bool isPending() const { return bool(fn_); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void askForFrame();
    ViewContext& ctx_;
    QWidget* page_;
    std::function<void()> fn_;
    bool posted_ = false;
};

} // namespace qv
