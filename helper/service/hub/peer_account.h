#pragma once

#include <netinet/in.h>

namespace helper {

// A local account (user id); kUnknownAccount when the socket's owner could not be found.
using Account = long;
inline constexpr Account kUnknownAccount = -1;

// The account that owns the client socket of a loopback connection to our port: the kernel's socket tables
// name the owner of every socket, and the client's end is the entry whose local address is the peer's and
// whose remote address is ours.
Account loopbackPeerAccount(const sockaddr_in& peer, int ourPort);

} // namespace helper
