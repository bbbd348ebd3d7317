#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "motion/pose_detector.h"

namespace quorvane::tools {

// Percentile of `values` with linear interpolation between neighbours (0.5: the median).
double percentile(std::vector<double> values, double p);

// Samples whose percentiles are wanted, in memory that stops growing: the first kExact samples
// are kept as they are (exact percentiles for short runs); beyond that every sample goes into a
// histogram of fixed size with logarithmic buckets (each 0.2 % wide, from 1 microsecond to about
// three hours when the samples are milliseconds), so a day-long run costs the same as a minute.
class BoundedSamples {
  public:
    static constexpr std::size_t kExact = 4096;

    void add(double value);
    std::size_t count() const { return count_; }
    // As percentile() for the exact samples; within the bucket width (0.2 %) beyond them.
    double percentile(double p) const;
    // Bytes held for the samples: constant once the histogram has taken over.
    std::size_t held_bytes() const;

  private:
    void to_histogram();
    void bucket(double value);

    std::size_t count_ = 0;
    std::vector<double> exact_;
    std::vector<std::uint64_t> buckets_;  // empty while the samples are exact
};

// Collects per-frame figures for the --stats line.
class RunStats {
  public:
    // `latency_ms`: from the end of the frame's read to the return of its datagram's send, as
    // the engine measures it for the annotated frames.
    void add_frame(double frame_ms, const motion::PoseStageTimes& times, double latency_ms);
    // "stats: frames=N fps=F frame_ms_median=M frame_ms_p90=P detect_ms_median=D
    // landmark_ms_median=L detections=K latency_ms_median=T"; fps = frames / run_seconds,
    // medians over the whole run.
    std::string line(double run_seconds) const;
    std::size_t frames() const { return frame_ms_.count(); }
    std::size_t held_bytes() const {
        return frame_ms_.held_bytes() + detect_ms_.held_bytes() + landmark_ms_.held_bytes() +
               latency_ms_.held_bytes();
    }

  private:
    BoundedSamples frame_ms_;
    BoundedSamples detect_ms_;
    BoundedSamples landmark_ms_;
    BoundedSamples latency_ms_;
};

// One JSON Lines object: {"frame": N, "source": "...", "found": true|false,
// "landmarks": [[id, x, y, z, visibility], ...]}.
std::string landmarks_json_line(long long frame, const std::string& source,
                                const motion::LandmarkQuery& query);

}  // namespace quorvane::tools
