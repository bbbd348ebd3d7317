// Times the polygon work of a frame: a four-vertex Polygon made and destroyed, one
// intersection_area of two squares, and the whole touch classification of the fixture player
// with the hand on cell 21 (twelve polygons, ten intersections, the drawing) on a 640x480 frame.
// Prints figures and never fails on timing; a benchmark, not a test.
//
//   touch_classification_bench [runs]     (default 20000 runs of each)
//
// For figures "on N cores" pin it: taskset -c 10 build/bin/touch_classification_bench
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "motion/motion_vector.h"
#include "motion/polygon.h"
#include "motion/touch_regions.h"
#include "tests/support/landmarks.h"

namespace {

using quorvane::motion::Polygon;
using quorvane::motion::VertexList;

// Mean wall time of `body` over `runs` calls, in microseconds, after a tenth as many to warm up.
double mean_us(int runs, const std::function<void()>& body) {
    for (int i = 0; i < runs / 10; ++i) {
        body();
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) {
        body();
    }
    const std::chrono::duration<double, std::micro> spent =
        std::chrono::steady_clock::now() - start;
    return spent.count() / runs;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20000;
    if (runs <= 0) {
        std::fprintf(stderr, "usage: touch_classification_bench [runs > 0]\n");
        return 2;
    }
    const VertexList a{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const VertexList b{{5, 5}, {15, 5}, {15, 15}, {5, 15}};

    double sink = 0;  // keeps the measured work from being optimised away
    const double make = mean_us(runs, [&] { sink += Polygon(a).has_geometry() ? 1 : 0; });
    const Polygon pa(a);
    const Polygon pb(b);
    const double intersect =
        mean_us(runs, [&] { sink += quorvane::motion::intersection_area(pa, pb); });

    const quorvane::motion::LandmarkList player = quorvane::test::hand_on_cell_21();
    const quorvane::motion::DirectPoint p11(player, 11);
    const quorvane::motion::DirectPoint p12(player, 12);
    cv::Mat frame = quorvane::test::plain_frame();
    int classified = 0;
    const double frame_us = mean_us(runs, [&] {
        quorvane::motion::MotionVector vector;
        classified += quorvane::motion::classify_touch(frame, player, p11, p12, vector) ? 1 : 0;
        sink += vector.position;
    });
    if (classified == 0) {
        std::fprintf(stderr, "the fixture frame was never classified: the figure means nothing\n");
        return 1;
    }

    std::printf("runs: %d each (checksum %.0f)\n", runs, sink);
    std::printf("Polygon of 4 vertices, made and destroyed: %8.2f us\n", make);
    std::printf("intersection_area of two squares:          %8.2f us\n", intersect);
    std::printf("classify_touch, one 640x480 frame:         %8.2f us\n", frame_us);
    return 0;
}
