#include "motion/line_sink.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quorvane::motion {
namespace {

std::mutex& sink_mutex() {
    static auto* m = new std::mutex;  // never destroyed: workers may print during process exit
    return *m;
}

std::shared_ptr<const LineSink>& current_sink() {
    static auto* s = new std::shared_ptr<const LineSink>;
    return *s;
}

}  // namespace

bool write_stdout_line(std::string_view line) {
    std::string buffer;
    buffer.reserve(line.size() + 1);
    buffer.append(line);
    buffer.push_back('\n');
    const char* data = buffer.data();
    size_t left = buffer.size();
    while (left > 0) {
#ifdef _WIN32
        const int n = _write(1, data, static_cast<unsigned>(left));
#else
        const ssize_t n = ::write(STDOUT_FILENO, data, left);
#endif
        if (n <= 0) {
            return false;  // a closed or broken standard output loses the line, never the program
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

void print_line(std::string_view line) {
    std::shared_ptr<const LineSink> sink;
    {
        std::lock_guard lock(sink_mutex());
        sink = current_sink();
    }
    if (sink && *sink) {
        (*sink)(line);
    } else {
        write_stdout_line(line);
    }
}

LineSink set_line_sink(LineSink sink) {
    auto next = sink ? std::make_shared<const LineSink>(std::move(sink)) : nullptr;
    std::lock_guard lock(sink_mutex());
    auto previous = std::exchange(current_sink(), std::move(next));
    return previous ? *previous : LineSink{};
}

}  // namespace quorvane::motion
