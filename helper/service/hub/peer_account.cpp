#include "service/hub/peer_account.h"

#include <arpa/inet.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace helper {
namespace {

std::string hexAddress(const char* prefix, in_addr_t raw, unsigned port) {
    char text[64];
    // The tables print each 32-bit word of an address as the machine stores it, and the port as a number.
    std::snprintf(text, sizeof text, "%s%08X:%04X", prefix, static_cast<unsigned>(raw), port);
    return text;
}

Account findOwner(const char* table, const std::string& local, const std::string& remote) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line); // the column titles
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, localField, remoteField, state, queues, timer, retransmits;
        long uid = kUnknownAccount;
        if (!(fields >> slot >> localField >> remoteField >> state >> queues >> timer >> retransmits >> uid))
            continue;
        if (localField == local && remoteField == remote) return uid;
    }
    return kUnknownAccount;
}

} // namespace

Account loopbackPeerAccount(const sockaddr_in& peer, int ourPort) {
    const in_addr_t ours = htonl(INADDR_LOOPBACK);
    const unsigned peerPort = ntohs(peer.sin_port);
    const Account v4 = findOwner("/proc/net/tcp", hexAddress("", peer.sin_addr.s_addr, peerPort),
                                 hexAddress("", ours, static_cast<unsigned>(ourPort)));
    if (v4 != kUnknownAccount) return v4;
    // A client on an IPv6 socket reaches the IPv4 loopback through a mapped address.
    constexpr const char* kMapped = "0000000000000000FFFF0000";
    return findOwner("/proc/net/tcp6", hexAddress(kMapped, peer.sin_addr.s_addr, peerPort),
                     hexAddress(kMapped, ours, static_cast<unsigned>(ourPort)));
}

} // namespace helper
