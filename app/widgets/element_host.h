#pragma once

// What the elements need from the application beyond the theme and the overlay host: the window's layout
// class, the system back block, the icon history, generated colour schemes, the shell's message dialog, the
// browser, the selections of list pages, the pages' kept scroll positions and what pages keep beyond their
// life. The application installs one over its state (AppElementHost); element tests, galleries and benches
// may use BasicElementHost, which keeps each as a plain value.

#include "color/dynamic_color.h"
#include "enum/enum.h"
#include "models/record.h"

#include <QCoroTask>
#include <QHash>
#include <QRgb>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QScrollBar;

namespace qv {

// Ends a watch when its last copy goes.
using ElementWatch = std::shared_ptr<void>;

class ElementHost {
public:
    virtual ~ElementHost() = default;

    // The window's layout class now (from its width).
    virtual ViewMode viewMode() const = 0;
    bool isMobileView() const { return viewMode() == ViewMode::mobile; }

    // While any block is held the system back does nothing; blocks are counted.
    virtual void blockBack() = 0;
    virtual void unblockBack() = 0;

    // Records an image URL in the icon history (on its first download).
    virtual void recordIcon(const QString& url) = 0;

    // The scheme of a seed colour (none: the built-in seed, whatever the configured colour) at a brightness,
    // in the configured variant: apply gets it now and after each change while the watch lives.
    virtual ElementWatch watchSeedScheme(std::optional<QRgb> seed, bool dark,
                                         std::function<void(const SchemeRoles&)> apply) = 0;

    // Whether the shell's message dialog is there; without it an element asks in a dialog of its own.
    virtual bool showsMessages() const = 0;
    // The shell's confirmation message: true when confirmed, none when dismissed.
    virtual QCoro::Task<std::optional<bool>> showMessage(QString text) = 0;

    // Opens a link in the default browser.
    virtual void openUrl(const QUrl& url) = 0;

    // A list page's selection under the page's own key, kept while watched.
    virtual OrderedSet<QString> selection(const QString& key) const = 0;
    virtual void setSelection(const QString& key, OrderedSet<QString> selection) = 0;
    virtual ElementWatch watchSelection(const QString& key,
                                        std::function<void(const OrderedSet<QString>&)> apply) = 0;

    // A page's scroll position under the page's own key, kept while the host lives: a page built again
    // (after a release, or pushed anew) opens where it was left.
    std::optional<int> scrollPosition(const QString& key) const;
    void setScrollPosition(const QString& key, int position) { scrollPositions_.insert(key, position); }

    // What a page keeps beyond its own life under the page's own key (the work it started and what that
    // found), made by make on first use and kept while the host lives: a page built again finds it.
    template <class T>
    std::shared_ptr<T> pageKept(const QString& key, const std::function<std::shared_ptr<T>()>& make) {
        std::shared_ptr<void>& kept = pageKept_[key];
        if (!kept) kept = make();
        return std::static_pointer_cast<T>(kept);
    }

private:
    QHash<QString, int> scrollPositions_;
    QHash<QString, std::shared_ptr<void>> pageKept_;
};

// Keeps bar's position under key while owner lives, and puts a kept one back once the range reaches it (the
// page's content may come after the page).
void keepScrollPosition(ElementHost& host, const QString& key, QScrollBar* bar, QObject* owner);

// Keeps bar's position under a key that changes while owner lives: one view that shows several pages in turn
// (each group of the proxies tabs). Each setKey puts the new key's kept position back, the top when none is
// kept; while the key is empty nothing is kept, so that a content change (which may cut the position) is not
// taken for a move of the user's.
class ScrollPositionKeeper {
public:
    ScrollPositionKeeper(ElementHost& host, QScrollBar* bar, QObject* owner);
    void setKey(const QString& key);
    const QString& key() const;

private:
    struct Keeping;
    std::shared_ptr<Keeping> state_;
};

// Each need as a value: the layout class as set, back blocks counted, icons listed, schemes built from the
// seed in the default variant, no shell dialogs, links listed instead of opened, selections in a map.
class BasicElementHost : public ElementHost {
public:
    ViewMode viewMode() const override { return viewMode_; }
    void setViewMode(ViewMode mode) { viewMode_ = mode; }

    void blockBack() override { ++backBlocks_; }
    void unblockBack() override {
        if (backBlocks_ > 0) --backBlocks_;
    }
    bool backBlocked() const { return backBlocks_ > 0; }

    void recordIcon(const QString& url) override { icons_.append(url); }
    const QStringList& recordedIcons() const { return icons_; }

    ElementWatch watchSeedScheme(std::optional<QRgb> seed, bool dark,
                                 std::function<void(const SchemeRoles&)> apply) override;

    bool showsMessages() const override { return false; }
    QCoro::Task<std::optional<bool>> showMessage(QString text) override;

    void openUrl(const QUrl& url) override { opened_.append(url); }
    const QList<QUrl>& openedUrls() const { return opened_; }

    OrderedSet<QString> selection(const QString& key) const override { return selections_.value(key); }
    void setSelection(const QString& key, OrderedSet<QString> selection) override;
    ElementWatch watchSelection(const QString& key,
                                std::function<void(const OrderedSet<QString>&)> apply) override;

private:
    struct SelectionWatch {
        QString key;
        std::function<void(const OrderedSet<QString>&)> apply;
    };
    ViewMode viewMode_ = ViewMode::desktop;
    int backBlocks_ = 0;
    QStringList icons_;
    QList<QUrl> opened_;
    QHash<QString, OrderedSet<QString>> selections_;
    std::vector<std::weak_ptr<SelectionWatch>> watches_;
};

} // namespace qv
