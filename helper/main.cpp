// ZentorraHelperService: starts and stops the proxy core beside it on behalf of the client, over a loopback
// HTTP interface. It has no command-line options.

#include "core_pipe/core_digest.h"
#include "redact/helper_files.h"
#include "service/hub/core_control.h"
#include "service/hub/routes.h"
#include "service/hub/server.h"
#include "service/windows/service_control.h"

#include <cstdio>
#include <memory>

namespace {

// The installer's client keeps slots of its own whatever other accounts hold.
helper::ServerLimits serverLimits() {
    helper::ServerLimits limits;
    const std::string path = qv::helperfiles::stateDir() + "/" + qv::helperfiles::kInstallerFileName;
    const helper::InstallerFile installer = helper::readInstallerFile(path);
    if (!installer.problem.empty())
        std::fprintf(stderr, "no slots are kept for the installing account: %s\n", installer.problem.c_str());
    limits.installer = installer.account;
    return limits;
}

std::shared_ptr<helper::Hub> makeHub() {
    auto logs = std::make_shared<helper::LogBuffer>();
    helper::CoreLaunchConfig config = helper::coreConfigBesideExecutable(quorvelCoreDigest());

    helper::CallerPolicy policy;
    policy.expectedHost = "127.0.0.1:" + std::to_string(helper::kDefaultPort);
    // The token lives apart from the program directory, in the service's own state directory.
    const std::string tokenPath = qv::helperfiles::stateDir() + "/" + qv::helperfiles::kTokenFileName;
    helper::TokenFile token = helper::readTokenFile(tokenPath);
    if (!token.problem.empty())
        std::fprintf(stderr, "every request will be refused: %s\n", token.problem.c_str());
    policy.token = std::move(token.token);

    auto core = std::make_shared<helper::CoreControl>(std::move(config), logs);
    return std::make_shared<helper::Hub>(std::move(policy), std::move(core), std::move(logs));
}

} // namespace

int main() {
    const std::shared_ptr<helper::Hub> hub = makeHub();
    helper::ServiceHooks hooks;
    hooks.runService = [hub] {
        std::string error;
        helper::serveLoopback(hub, helper::kDefaultPort, error, serverLimits());
        std::fprintf(stderr, "error binding to 127.0.0.1:%d: %s\n", helper::kDefaultPort, error.c_str());
    };
    hooks.stopCore = [hub] { hub->core().stopCore(); };
    return helper::runServiceDispatcher(hooks);
}
