// QuorvelCore: the proxy core as this platform has it. Started with the pipe name as its only argument, it
// connects back to the client and answers the client's actions over the pipe.

#include "core_app.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: QuorvelCore <pipe-name>\n");
        return 2;
    }
    const QByteArray fault = qgetenv("QUORVEL_CORE_FAULT");
    const core::CoreApp::Fault mode = fault == "no-connect" ? core::CoreApp::Fault::noConnect
                                      : fault == "silent"   ? core::CoreApp::Fault::silent
                                                            : core::CoreApp::Fault::none;
    core::CoreApp core(mode);
    QString error;
    if (!core.start(QString::fromLocal8Bit(argv[1]), &error)) {
        std::fprintf(stderr, "QuorvelCore: %s\n", qPrintable(error));
        return 1;
    }
    return app.exec();
}
