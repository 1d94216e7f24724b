// A client that goes while its work is under way: the sign-in's import of the subscription waits on a slow
// service when the client is asked to go, and the event loop turns on after it (as under the start-up error
// page, or the next client of a test). The client goes once what it waited on has come and its work ended,
// so that nothing resumes into the client afterwards.

#include "base/work_in_flight.h"
#include "gui/road/road_fixture.h"
#include "gui/startup/client_support.h"
#include "support/stand_in_service.h"
#include "support/test_support.h"
#include "zentorra/session/zentorra_auth.h"
#include "zentorra/session/zentorra_subscription.h"

using namespace qv;
using namespace clienttest;

TEST(ClientEndRoad, AClientThatGoesDuringItsImportLeavesNothingToResumeIntoIt) {
    Road road;
    ASSERT_TRUE(road.startService()) << road.service().error().toStdString();
    ASSERT_TRUE(road.startClient(systemProxyRoadConfig(freePort())));
    // Every reply waits: the import that the sign-in starts is still fetching when the client is asked to go.
    road.service().setFaults({{"slow_ms", 1500}});
    auto& auth = road.state().notifier(zentorraAuthProvider);
    qvtest::run(auth.restored());
    ASSERT_TRUE(qvtest::run(auth.login(road.service().email(), road.service().password())));
    ASSERT_TRUE(qvtest::waitUntil([&] { return road.state().read(zentorraImportingProvider); }, 10000));

    road.stopClient();
    EXPECT_EQ(workInFlight(), 0) << "the client went with waits under way";
    // What the client waited on would come now and resume into the client that went.
    qvtest::waitUntil([] { return false; }, 4000);
    road.service().setFaults({{"slow_ms", 0}});
}
