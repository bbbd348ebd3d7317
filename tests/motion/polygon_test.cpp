#include "motion/polygon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quorvane::motion {
namespace {

VertexList square(int x0, int y0, int x1, int y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

TEST(Polygon, ValidityAndArea) {
    struct Case {
        const char* name;
        VertexList vertex;
        bool has_geometry, valid;
        double area;
    };
    const std::vector<Case> cases = {
        {"square", square(0, 0, 10, 10), true, true, 100},
        {"square the other way round", {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, true, true, 100},
        {"triangle", {{0, 0}, {10, 0}, {0, 10}}, true, true, 50},
        {"edges cross", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, true, false, 0},
        {"collinear", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, true, false, 0},
        {"one point four times", {{5, 5}, {5, 5}, {5, 5}, {5, 5}}, true, false, 0},
        {"two distinct vertices", {{0, 0}, {4, 0}, {4, 0}, {0, 0}}, true, false, 0},
        {"two vertices: ring of three points", {{0, 0}, {4, 0}}, false, false, 0},
        {"one vertex", {{3, 3}}, false, false, 0},
        {"no vertex", {}, false, false, 0},
    };
    for (const Case& c : cases) {
        const Polygon polygon(c.vertex);
        EXPECT_EQ(polygon.has_geometry(), c.has_geometry) << c.name;
        EXPECT_EQ(polygon.is_valid(), c.valid) << c.name;
        if (c.valid) {
            EXPECT_DOUBLE_EQ(polygon.area(), c.area) << c.name;
        }
    }
}

TEST(IntersectionArea, OverlapSharedBoundaryAndDegenerateShapes) {
    const VertexList base = square(0, 0, 10, 10);
    struct Case {
        const char* name;
        VertexList other;
        double area;
    };
    const std::vector<Case> cases = {
        {"overlap", square(5, 5, 15, 15), 25},
        {"contained", square(2, 2, 4, 4), 4},
        {"contains", square(-10, -10, 20, 20), 100},
        {"disjoint", square(20, 20, 30, 30), 0},
        {"shared edge", square(10, 0, 20, 10), 0},
        {"shared corner", square(10, 10, 20, 20), 0},
        {"edges cross", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, 0},
        {"ring touches itself", {{0, 0}, {10, 0}, {5, 5}, {10, 10}, {0, 10}, {5, 5}}, 0},
        {"point inside", {{5, 5}, {5, 5}, {5, 5}, {5, 5}}, 0},
        {"line along row 0", {{0, 0}, {2, 0}, {2, 0}, {0, 0}}, 0},
        {"line across", {{-5, 5}, {15, 5}, {15, 5}, {-5, 5}}, 0},
        {"two vertices", {{0, 0}, {5, 5}}, 0},
        {"nothing", {}, 0},
    };
    const Polygon a(base);
    for (const Case& c : cases) {
        const Polygon b(c.other);
        EXPECT_DOUBLE_EQ(intersection_area(a, b), c.area) << c.name;
        EXPECT_DOUBLE_EQ(intersection_area(b, a), c.area) << c.name << " (reversed)";
    }
}

TEST(IntersectionArea, CollapsedArmBoxesOverlapNothing) {
    const Polygon field(square(-50, -50, 500, 500));
    const std::vector<Position> segments = {
        {{100, 100}, {100, 100}},  // coincident landmarks
        {{0, 0}, {0, 0}},         {{0, 0}, {1, 0}}, {{3, 0}, {5, 0}},
        {{10, 0}, {13, 0}},       {{0, 4}, {0, 7}}, {{0, 0}, {0, 1}},
    };
    for (const Position& segment : segments) {
        const Polygon box(segment.get_arm_box());
        EXPECT_FALSE(box.is_valid());
        EXPECT_EQ(intersection_area(field, box), 0.0)
            << segment.e1.x << "," << segment.e1.y << " - " << segment.e2.x << "," << segment.e2.y;
    }
}

TEST(Polygon, MovedPolygonKeepsItsGeometry) {
    Polygon a(square(0, 0, 10, 10));
    Polygon b(std::move(a));
    EXPECT_FALSE(a.has_geometry());  // NOLINT(bugprone-use-after-move): the moved-from state
    EXPECT_DOUBLE_EQ(b.area(), 100);
    Polygon c(square(0, 0, 1, 1));
    c = std::move(b);
    EXPECT_DOUBLE_EQ(c.area(), 100);
    EXPECT_DOUBLE_EQ(intersection_area(c, Polygon(square(5, 5, 15, 15))), 25);
}

TEST(IntersectionArea, WorksOnSeveralThreadsAtOnce) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 500; ++i) {
                const Polygon a(square(0, 0, 10 + t, 10));
                const Polygon b(square(5, 5, 15 + t, 15));
                if (intersection_area(a, b) != 5.0 * (5 + t)) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

// Threads that measure a few polygons and end while others are still at work: nothing of the
// polygons' may be left to run at a thread's end, when the heap blocks the others allocate can
// take the place of what an ending thread still reads. (A thread-local GEOS context, whose
// destructor MinGW-w64 runs after freeing its storage, crashed here in every run under Wine.)
TEST(IntersectionArea, ThreadsEndWhileOthersWork) {
    std::atomic<int> wrong{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int t = 0; t < 3; ++t) {
        busy.emplace_back([&wrong, &stop, t] {
            while (!stop.load()) {
                const Polygon a(square(0, 0, 4 + t, 4));
                if (intersection_area(a, Polygon(square(2, 2, 8, 8))) != 2.0 * (2 + t)) {
                    ++wrong;
                }
            }
        });
    }
    for (int round = 0; round < 50; ++round) {
        std::vector<std::thread> short_lived;
        for (int t = 0; t < 4; ++t) {
            short_lived.emplace_back([&wrong, t] {
                const Polygon a(square(0, 0, 10, 10 + t));
                if (intersection_area(a, Polygon(square(5, 5, 15, 15))) != 5.0 * (5 + t)) {
                    ++wrong;
                }
            });
        }
        for (std::thread& thread : short_lived) {
            thread.join();
        }
    }
    stop = true;
    for (std::thread& thread : busy) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace quorvane::motion
