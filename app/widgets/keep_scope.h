#pragma once

// A page kept alive while it is paged out of view, when its keep flag says so: once the page has left the
// view, a kept one stays, hidden, with everything pushed over it, and another one goes with its scope (its
// owner builds it again when it comes back). The home page holds each of its pages in one; dropping the
// hidden pages behind a hidden window deletes kept ones too.

#include <QPointer>
#include <QWidget>

namespace qv {

class KeepScope : public QWidget {
    Q_OBJECT
public:
    // Takes child, which fills the scope.
    KeepScope(QWidget* child, bool keep, QWidget* parent = nullptr);
    QWidget* child() const { return child_; }
    bool keep() const { return keep_; }
    // The child has left the view: hidden, and deleted with the scope (later) unless kept. Whether it stays.
    bool leave();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QPointer<QWidget> child_;
    bool keep_;
};

} // namespace qv
