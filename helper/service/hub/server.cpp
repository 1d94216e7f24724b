#include "service/hub/server.h"

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <thread>

namespace helper {
namespace {

HttpRequest toHubRequest(const httplib::Request& req) {
    HttpRequest out;
    out.method = req.method;
    out.target = req.target;
    out.body = req.body;
    for (const auto& [key, value] : req.headers)
        out.headers.emplace_back(key, value);
    return out;
}

void send(const HttpReply& reply, httplib::Response& res) {
    res.status = reply.status;
    res.set_content(reply.body, reply.contentType.c_str());
}

bool isServedMethod(const std::string& m) {
    static const char* const served[] = {"GET", "HEAD", "POST", "PUT", "DELETE", "PATCH", "OPTIONS"};
    return std::any_of(std::begin(served), std::end(served), [&](const char* s) { return m == s; });
}

} // namespace

void serveLoopback(const std::shared_ptr<const Hub>& hub, int port, std::string& error) {
    httplib::Server server;
    const size_t workers = std::max(1u, std::thread::hardware_concurrency());
    server.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    server.set_payload_max_length(kMaxBodyBytes);

    int listenFd = -1;
    // The library's default asks for SO_REUSEPORT, which would let a second process bind the same port.
    server.set_socket_options([&listenFd](int fd) {
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        listenFd = fd;
    });

    // The caller checks run before the body is read, so an unauthenticated caller cannot make it read one.
    server.set_pre_routing_handler([hub](const httplib::Request& req, httplib::Response& res) {
        if (auto refused = refuseCaller(toHubRequest(req), hub->policy())) {
            send(*refused, res);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    const auto serve = [hub](const httplib::Request& req, httplib::Response& res) {
        send(hub->route(toHubRequest(req)), res);
    };
    server.Get(".*", serve);
    server.Post(".*", serve);
    server.Put(".*", serve);
    server.Delete(".*", serve);
    server.Patch(".*", serve);
    server.Options(".*", serve);
    // The library answers methods it does not route with 400 and over-long bodies with 413; both are given
    // the interface's own answers. Replies that already carry a text are ours and stay as they are.
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            if (res.status == 413) {
                send({400, std::string(kPlainUtf8), "Request body read error: length limit exceeded"}, res);
            } else if (res.status == 400 && !req.method.empty() && !isServedMethod(req.method)) {
                // The request line was refused before its headers were read; no route takes this method
                // anyway.
                send({405, std::string(kPlainUtf8), "HTTP method not allowed"}, res);
            } else {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            return httplib::Server::HandlerResponse::Handled;
        }));

    errno = 0;
    if (!server.bind_to_port("127.0.0.1", port)) {
        error = errno != 0 ? osErrorText(errno) : "the address could not be bound";
        return;
    }
    // The library listens with a small fixed backlog; listening again on the bound socket raises it.
    if (listenFd >= 0) ::listen(listenFd, kListenBacklog);
    server.listen_after_bind();
    error = "the server stopped";
}

} // namespace helper
