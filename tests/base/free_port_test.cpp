#include "support/free_port.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <set>

// A port bound to 0 comes from the ephemeral range, where another process's outgoing connection may take it
// before the server the test starts binds it; the helper's ports lie outside it, and never repeat.
TEST(FreePort, GivesDistinctBindablePortsOutsideTheEphemeralRange) {
    const auto [low, high] = qvtest::ephemeralPortRange();
    ASSERT_LE(low, high);
    std::set<quint16> seen;
    for (int i = 0; i < 200; ++i) {
        const quint16 port = qvtest::freePort();
        ASSERT_NE(port, 0);
        EXPECT_TRUE(port < low || port > high) << port << " lies in " << low << "-" << high;
        EXPECT_TRUE(seen.insert(port).second) << port << " was given twice";
    }
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, qvtest::freePort()));
}
