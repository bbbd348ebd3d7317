#pragma once
// The engine's printed lines, caught instead of written to standard output.

#include <mutex>
#include <string>
#include <vector>

#include "motion/line_sink.h"

namespace quorvane::test {

// Installs a line sink that keeps every printed line (from any thread) for its lifetime, then
// puts the previous sink back.
class LineCapture {
  public:
    LineCapture();
    ~LineCapture();
    LineCapture(const LineCapture&) = delete;
    LineCapture& operator=(const LineCapture&) = delete;

    std::vector<std::string> lines() const;
    bool has(const std::string& line) const;
    // Lines that are motion vectors ("[...]").
    std::vector<std::string> vector_lines() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    motion::LineSink previous_;
};

// True for a printed motion vector: the line starts with "[".
bool is_vector_line(const std::string& line);

}  // namespace quorvane::test
