#pragma once

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

// A command's output captured on a real system, from the test data.
inline QString captured(const QString& name) {
    QFile f(qvtest::testDataDir() + QStringLiteral("/probes/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(f.readAll());
}
