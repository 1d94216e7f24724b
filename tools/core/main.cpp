#include <QCoreApplication>
#include <cstdio>

// Placeholder until the stand-in core lands: it only checks its argument.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: QuorvelCore <pipe-name>\n");
        return 2;
    }
    return 0;
}
