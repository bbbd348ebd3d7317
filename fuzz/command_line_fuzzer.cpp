// The two programs' command-line parsers on any argument lists (the input split at NUL bytes).
// A command line is either refused with a reason of one line, or gives options inside the ranges
// the programs rely on: ports, frame and datagram counts, a time limit whose waits stay bounded.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tools/listen_options.h"
#include "tools/motion_options.h"

namespace {

void check_one_line(const std::string& error) {
    for (const char ch : error) {
        const auto c = static_cast<unsigned char>(ch);
        FUZZ_CHECK(c >= 0x20 && c != 0x7f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.emplace_back();
        } else {
            args.back() += static_cast<char>(data[i]);
        }
    }

    const auto motion = quorvane::tools::parse_motion_options(args);
    check_one_line(motion.error);
    if (motion.error.empty()) {
        const auto& o = motion.options;
        FUZZ_CHECK(o.port >= 1 && o.port <= 65535);
        FUZZ_CHECK(!o.max_frames || *o.max_frames >= 1);
        FUZZ_CHECK(!o.source.empty());
        FUZZ_CHECK(!o.host.empty() && o.host.find_first_of(" \t\r\n") == std::string::npos);
    }

    const auto listen = quorvane::tools::parse_listen_options(args);
    check_one_line(listen.error);
    if (listen.error.empty()) {
        const auto& o = listen.options;
        FUZZ_CHECK(o.port >= 0 && o.port <= 65535);
        FUZZ_CHECK(!o.count || *o.count >= 1);
        if (o.seconds) {
            FUZZ_CHECK(std::isfinite(*o.seconds) && *o.seconds > 0);
            // Every accepted limit: the waits stay within the poll interval, and end at the limit.
            for (const double elapsed : {0.0, *o.seconds / 2, *o.seconds, *o.seconds * 2}) {
                const int wait = quorvane::tools::next_wait_ms(o.seconds, elapsed, 100);
                FUZZ_CHECK(wait >= 0 && wait <= 100);
                FUZZ_CHECK((wait == 0) == !((*o.seconds - elapsed) * 1000.0 > 0));
            }
        }
    }
    return 0;
}
