#pragma once

#include <QtGlobal>

#include <utility>

namespace qvtest {

// The range the kernel gives outgoing connections their local ports from (ip_local_port_range), or Linux's
// default when it cannot be read.
std::pair<int, int> ephemeralPortRange();

// A TCP port that nothing holds on 127.0.0.1 now, for a server the test starts later (a program it runs, the
// core's listener). It lies outside the ephemeral range, so that no other process's outgoing connection takes
// it in the meantime; it is picked at random, so that test processes running side by side rarely pick alike;
// and one process never gets the same port twice. Usable as a port nobody listens on as well.
quint16 freePort();

} // namespace qvtest
