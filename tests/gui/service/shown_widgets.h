#pragma once

// Finding and pressing what a service screen shows.

#include <QString>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace qvtest {

// The first shown widget of the kind (and name) under root; pages left behind may wait hidden for their
// deletion.
template <typename T = QWidget> T* shownChild(QWidget& root, const QString& name = {}) {
    for (T* w : root.findChildren<T*>(name))
        if (w->isVisible()) return w;
    return nullptr;
}

// A click on the shown widget of that name, which must be there.
inline void clickShown(QWidget& root, const QString& name) {
    QWidget* w = shownChild(root, name);
    ASSERT_NE(w, nullptr) << name.toStdString();
    QTest::mouseClick(w, Qt::LeftButton);
}

} // namespace qvtest
