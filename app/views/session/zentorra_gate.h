#pragma once

// The client's home screen, chosen by the state of the sign-in: a splash while the stored session is
// restored, the sign-in page while nobody is signed in, the home page once somebody is. Once per sign-in it
// makes sure the account's subscription is the current profile, and guides a freshly signed-in user without
// a usable plan.

#include "zentorra/session/zentorra_auth.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace qv {

struct HomeActions;
class ViewContext;

// The page shown for signing in until the sign-in page exists: the service's name and a short line.
QWidget* zentorraPlaceholderLoginPage(ViewContext& ctx, QWidget* parent);

// A centred circular progress indicator and nothing else.
class ZentorraSplash : public QWidget {
    Q_OBJECT
public:
    explicit ZentorraSplash(ViewContext& ctx, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    ViewContext& ctx_;
};

class ZentorraGate : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kGuideDelayMs = 900;
    enum class Face { splash, login, home };

    // Makes the sign-in page (parented to parent).
    using LoginPageBuilder = std::function<QWidget*(ViewContext& ctx, QWidget* parent)>;

    // home is the page shown while signed in; the gate takes it. Without a builder the sign-in face is
    // zentorraPlaceholderLoginPage.
    ZentorraGate(ViewContext& ctx, QWidget* home, QWidget* parent = nullptr, LoginPageBuilder login = {});
    ~ZentorraGate() override;

    Face face() const { return face_; }
    QWidget* shown() const { return shown_; }
    QWidget* home() const { return home_; }
    // The subscription has been ensured (or is being ensured) for this sign-in.
    bool done() const { return *done_; }
    // This sign-in came from a restore at start-up.
    bool restored() const { return restored_; }

    // Builds the face of the current status again (a signed-in build ensures the subscription).
    void rebuild();

signals:
    void faceChanged(Face face);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void show(Face face);
    QCoro::Task<void> ensureSubscription(bool restored);

    ViewContext& ctx_;
    LoginPageBuilder buildLogin_;
    QPointer<QWidget> home_;
    QPointer<QWidget> splash_;
    QPointer<QWidget> login_;
    QPointer<QWidget> shown_;
    Face face_ = Face::splash;
    bool restored_ = false;
    // Shared with the runs it starts, which outlive a gate that goes.
    std::shared_ptr<bool> done_ = std::make_shared<bool>(false);
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The application's first page: the gate over the home page (which it takes), whose account links it fills
// with the service's operations.
QWidget* zentorraGateRoot(ViewContext& ctx, QWidget* home, HomeActions& homeActions);

} // namespace qv
