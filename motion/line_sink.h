#pragma once

#include <functional>
#include <string_view>

namespace quorvane::motion {

// Receives one printed line, without its line end.
using LineSink = std::function<void(std::string_view line)>;

// Prints one line through the process-wide line sink. Safe from any thread. The default sink
// writes the line and its line end to the real standard output in one write.
void print_line(std::string_view line);

// Installs a new sink and returns the previous one; an empty function restores the default.
LineSink set_line_sink(LineSink sink);

// Writes one line to the real standard output in one write, whatever sink is installed. False
// when the line could not be written (errno tells why: EPIPE when the reader has gone away).
bool write_stdout_line(std::string_view line);

}  // namespace quorvane::motion
