// Makes a camera stand-in clip from a still photograph: 640x480 frames of a slow zoom and pan
// over a crop of the photo, moving out and back so that the clip loops without a jump.
//
//   make_person_clip <photo> <out.avi|out.mp4> <x> <y> <width> <frames> <fps> [fourcc]
//
// (x, y, width) is the crop at rest (the height follows from 4:3); the crop narrows by up to
// 8 % and drifts by up to 3 % of its width while the clip plays. The build makes the demo clip
// with it (cmake/DemoClip.cmake) from a photo that scripts/fetch-fixtures.sh fetches.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#if defined(__linux__)
#include <sched.h>
#endif

namespace {

// H.264's encoder starts a thread per CPU this process may use, and its output depends on how
// many: the same clip would come out in other bytes on a 2-core machine than on a 15-core one.
// Held to one CPU, every machine makes the same clip.
void use_one_cpu() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return;
    }
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            sched_setaffinity(0, sizeof one, &one);
            return;
        }
    }
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 8) {
        std::fprintf(stderr, "usage: %s photo out x y width frames fps [fourcc]\n", argv[0]);
        return 2;
    }
    const cv::Mat photo = cv::imread(argv[1]);
    if (photo.empty()) {
        std::fprintf(stderr,
                     "cannot read %s; the photos come from 'bash scripts/fetch-fixtures.sh'\n",
                     argv[1]);
        return 1;
    }
    const double x0 = std::atof(argv[3]);
    const double y0 = std::atof(argv[4]);
    const double w0 = std::atof(argv[5]);
    const int frames = std::atoi(argv[6]);
    const double fps = std::atof(argv[7]);
    const std::string fourcc = argc > 8 ? argv[8] : "MJPG";
    use_one_cpu();
    cv::VideoWriter out(argv[2],
                        cv::VideoWriter::fourcc(fourcc[0], fourcc[1], fourcc[2], fourcc[3]), fps,
                        cv::Size(640, 480));
    if (!out.isOpened()) {
        std::fprintf(stderr, "cannot write %s with %s\n", argv[2], fourcc.c_str());
        return 1;
    }
    out.set(cv::VIDEOWRITER_PROP_QUALITY, 60);
    for (int i = 0; i < frames; ++i) {
        const double s = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / frames);  // 0 -> 1 -> 0
        const double w = w0 * (1 - 0.08 * s);
        const double h = w * 3 / 4;
        const double cx = x0 + w0 / 2 + 0.03 * w0 * s;
        const double cy = y0 + w0 * 3 / 8;
        cv::Rect2d crop(cx - w / 2, cy - h / 2, w, h);
        crop &= cv::Rect2d(0, 0, photo.cols, photo.rows);
        cv::Mat frame;
        cv::resize(photo(cv::Rect(crop)), frame, cv::Size(640, 480), 0, 0, cv::INTER_CUBIC);
        out.write(frame);
    }
    return 0;
}
