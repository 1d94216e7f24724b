/*
 * Chains the service, the client and the sign-in in the order they depend on each other, stopping
 * at the first failure and returning its message.
 */
#include "gui/road/road_fixture.h"

#include "gui/startup/client_support.h"
#include "support/free_port.h"

namespace clienttest {

::testing::AssertionResult Road::startSignedIn() {
    if (!startService())
        return ::testing::AssertionFailure()
               << "the stand-in service did not start: " << service().error().toStdString();
    if (::testing::AssertionResult started = startClient(systemProxyRoadConfig(qvtest::freePort())); !started)
        return started;
    return signIn();
}

} // namespace clienttest
