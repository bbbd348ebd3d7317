#include "motion_options.h"

#include "command_line.h"
#include "pose/model_files.h"
#include "pose/onednn_network.h"

namespace quorvane::tools {
ParsedOptions parse_motion_options(std::span<const std::string> args) {
    ParsedOptions result;
    MotionOptions& o = result.options;
    CommandLine line(args);
    while (line.next()) {
        const std::string& name = line.name();
        std::string text;
        if (name == "--help" || name == "-h") {
            line.flag(o.help);
        } else if (name == "--version") {
            line.flag(o.version);
        } else if (name == "--static") {
            line.flag(o.static_mode);
        } else if (name == "--model") {
            if (line.value(o.model) && !pose::parse_landmark_model(o.model)) {
                line.fail("--model must be lite, full or heavy, not '" + o.model + "'");
            }
        } else if (name == "--precision") {
            if (line.value(o.precision) && !pose::parse_precision(o.precision)) {
                line.fail("--precision must be int8 or float, not '" + o.precision + "'");
            }
        } else if (name == "--threads") {
            if (line.value(text) && !parse_whole(text, 1, pose::kMaxInferenceThreads, o.threads)) {
                line.fail("--threads must be a whole number from 1 to " +
                          std::to_string(pose::kMaxInferenceThreads) + ", not '" + text + "'");
            }
        } else if (name == "--stats") {
            line.flag(o.stats);
        } else if (name == "--source") {
            if (line.value(o.source) && o.source.empty()) {
                line.fail("--source needs a camera index, a video, an image or a folder");
            }
        } else if (name == "--host") {
            if (line.value(o.host) &&
                (o.host.empty() || o.host.find_first_of(" \t\r\n") != std::string::npos)) {
                line.fail("--host needs an IPv4 address or a host name");
            }
        } else if (name == "--port") {
            if (line.value(text) && !parse_whole(text, 1, 65535, o.port)) {
                line.fail("--port must be a whole number from 1 to 65535, not '" + text + "'");
            }
        } else if (name == "--max-frames") {
            long long n = 0;
            if (line.value(text) && !parse_whole(text, 1LL, 1LL << 62, n)) {
                line.fail("--max-frames must be a whole number of at least 1, not '" + text + "'");
            }
            o.max_frames = n;
        } else if (name == "--landmarks-out") {
            if (line.value(o.landmarks_out) && o.landmarks_out.empty()) {
                line.fail("--landmarks-out needs a file name");
            }
        } else if (name == "--annotated-out") {
            if (line.value(o.annotated_out) && o.annotated_out.empty()) {
                line.fail("--annotated-out needs a file name");
            }
        } else {
            line.unexpected(" (the source is given with --source)");
        }
    }
    result.error = line.error();
    return result;
}

std::string motion_usage() {
    const std::string host = motion::kGameHost;
    const std::string port = std::to_string(motion::kGamePort);
    return "Usage: quorvane-motion [options]\n"
           "Runs the motion engine without a window: every frame of the source is analysed and\n"
           "its motion vector printed on standard output (one line per frame) and sent as one\n"
           "UDP datagram. Files are read as fast as they can be analysed.\n"
           "\n"
           "Options:\n"
           "  --source S          camera index (default 0), video file or stream, still image\n"
           "                      (one frame), or folder of images (name order, one frame each)\n"
           "  --static            detect the person on every frame (no tracking, no smoothing)\n"
           "  --model M           landmark model: lite, full (default) or heavy; see the\n"
           "                      README for what each costs and how close lite and heavy\n"
           "                      come to full\n"
           "  --precision P       what the models compute in: int8 (8-bit convolutions, less\n"
           "                      CPU) or float (default " +
           std::string(pose::precision_name(pose::kDefaultPrecision)) +
           ")\n"
           "  --threads N         inference threads for the models (default 1: the models run\n"
           "                      on the engine's own thread; more take more CPU time per\n"
           "                      frame, which the game on the same machine then lacks;\n"
           "                      at most the CPUs this process may use)\n"
           "  --host H            destination of the datagrams (default " +
           host +
           ")\n"
           "  --port P            destination port (default " +
           port +
           ")\n"
           "  --max-frames N      stop after N analysed frames\n"
           "  --landmarks-out F   write each frame's landmarks to F as JSON Lines:\n"
           "                      {\"frame\": N, \"source\": ..., \"found\": ..., \"landmarks\":\n"
           "                      [[id, x, y, z, visibility], ...]} (x, y: pixels of the\n"
           "                      mirrored frame; frames counted from 0)\n"
           "  --annotated-out F   write the annotated frames (what the player sees: mirrored,\n"
           "                      with skeleton, hand box, region and the rate and latency\n"
           "                      figures) to F as an MPEG-4 video (F should end in .mp4), at\n"
           "                      the source's frame rate (30 when it gives none; 1 frame a\n"
           "                      second for images); with --landmarks-out, for bug reports\n"
           "  --stats             at the end, one line on standard error: frames, fps (frames\n"
           "                      over the run's time), median and 90th percentile of the frame\n"
           "                      time (end of its read to end of its datagram), median times of\n"
           "                      the detection and landmark stages, frames with detection,\n"
           "                      median latency (end of a frame's read to the return of its\n"
           "                      datagram's send, as the annotated frames show it)\n"
           "  --help              show this text\n"
           "  --version           show the version\n"
           "\n"
           "Exit status: 0 when the source ends, the frame limit is reached, on Ctrl+C or\n"
           "SIGTERM, or when the reader of standard output goes away (| head); 2 for a bad\n"
           "option, a source that cannot be opened, an output file that cannot be written or a\n"
           "missing or damaged model; 1 when writing an output file fails during the run.\n";
}

}  // namespace quorvane::tools
