#pragma once

#include <string>
#include <vector>

#include "tests/support/udp_receiver.h"

namespace quorvane::launcher::test {

// A UDP socket bound to the game port, standing in for the game; drain() returns every datagram
// waiting at that moment.
class GamePort : public quorvane::test::UdpReceiver {
  public:
    GamePort() : UdpReceiver(5005, 0) {}
};

}  // namespace quorvane::launcher::test
