#pragma once

// The "About" page: the application's icon, name and version, the tagline (the service's remote text when it
// has one for the language), the support, website, credit and source links and the third-party licences.
// Five quick taps on the header turn developer mode on.

#include "base/clock.h"

#include <QWidget>

#include <functional>

namespace qv {

class ListItem;
class ViewContext;

// Counts taps on its child: five, each within a second of the one before (on the context's clock), run the
// action and start the count again. Leaving the page cancels a pending reset.
class DeveloperModeDetector : public QWidget {
    Q_OBJECT
public:
    DeveloperModeDetector(ViewContext& ctx, QWidget* child, std::function<void()> onEnabled,
                          QWidget* parent = nullptr);
    void tap();
    int count() const { return count_; }

    static constexpr int kTaps = 5;
    static constexpr qint64 kResetMs = 1000;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void reset();

    std::function<void()> onEnabled_;
    Timer timer_;
    int count_ = 0;
};

class AboutView : public QWidget {
    Q_OBJECT
public:
    explicit AboutView(ViewContext& ctx, QWidget* parent = nullptr);
    DeveloperModeDetector* detector() const { return detector_; }
    // A row by name ("telegramItem", "siteItem", "avatarCreditItem", "sourceItem", "licensesItem").
    ListItem* row(const QString& name) const;
    QString tagline() const;

    // The fixed addresses of the avatar artwork's page and of the client's published sources.
    static const char kAvatarStyleUrl[];
    static const char kSourceCodeUrl[];

private:
    DeveloperModeDetector* detector_ = nullptr;
};

// The licences of the libraries and fonts the client uses, under the application's name and version.
class LicensesPage : public QWidget {
    Q_OBJECT
public:
    LicensesPage(ViewContext& ctx, const QString& version, QWidget* parent = nullptr);
};

} // namespace qv
