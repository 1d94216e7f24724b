#pragma once

#include "support/test_support.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// The file's bytes; empty when it cannot be read.
inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The helper program that holds locks and writes files from a second process.
inline QString probe() {
    return qvtest::binDir() + "/quorvel_storage_probe";
}
