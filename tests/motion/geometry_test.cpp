#include "motion/geometry.h"

#include <gtest/gtest.h>

#include <limits>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "tests/support/landmarks.h"
#include "tests/support/scripted_detector.h"

namespace quorvane::motion {
namespace {

using quorvane::test::kBackground;
using quorvane::test::kBlue;
using quorvane::test::kDarkRed;
using quorvane::test::plain_frame;

std::string describe(const VertexList& vertex) {
    std::string text;
    for (const Point& p : vertex) {
        text += "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") ";
    }
    return text;
}

TEST(WhetherInImage, BothBoundsAreInclusive) {
    const cv::Mat frame = plain_frame(640, 480);
    struct Case {
        int x, y, expected;
    };
    const std::vector<Case> cases = {
        {640, 480, 1}, {0, 0, 1},    {639, 479, 1}, {640, 0, 1}, {0, 480, 1},
        {-1, 10, 0},   {10, 481, 0}, {641, 10, 0},  {10, -1, 0}, {-5, -5, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Point(c.x, c.y).whether_in_image(frame), c.expected)
            << "(" << c.x << ", " << c.y << ")";
    }
}

TEST(DirectPoint, LastEntryWinsAndMissingIsOrigin) {
    const LandmarkList lmList = {
        {17, 10, 20, 0.5}, {11, 1, 2, 0.1}, {17, 30, -40, -0.25}, {5, 7, 8, 0.0}, {17, 50, 60, 1.5},
    };
    struct Case {
        int id;
        Point expected;
    };
    const std::vector<Case> cases = {
        {17, Point(50, 60, 1.5)},  // three entries: the last one
        {11, Point(1, 2, 0.1)},   {5, Point(7, 8, 0.0)}, {0, Point(0, 0, 0)},  // missing
        {33, Point(0, 0, 0)},
    };
    for (const Case& c : cases) {
        const DirectPoint p(lmList, c.id);
        EXPECT_EQ(static_cast<const Point&>(p), c.expected) << "id " << c.id;
    }
    EXPECT_EQ(static_cast<const Point&>(DirectPoint({}, 11)), Point(0, 0, 0));
}

TEST(PointConstruction, ThreeEqualAndHalfPointTruncateTowardZero) {
    struct Case {
        Point p1, p2, first_third, second_third, half;
    };
    const std::vector<Case> cases = {
        // (-8/3, 0) -> -2, (-4/3, 0) -> -1; half (-2, 0)
        {{-4, 0}, {0, 0}, {-2, 0}, {-1, 0}, {-2, 0}},
        // half of (-3, 10) and (0, 11) is (-1.5, 10.5) -> (-1, 10)
        {{-3, 10}, {0, 11}, {-2, 10}, {-1, 10}, {-1, 10}},
        // a player's left shoulder and hip -> p33, p35; the two shoulders -> p37
        {{390, 150}, {371, 331}, {383, 210}, {377, 270}, {380, 240}},
        {{390, 150}, {250, 151}, {343, 150}, {296, 150}, {320, 150}},
        // positive fractions are dropped as well: (2 * 1 + 2) / 3 = 1.33, (1 + 2) / 2 = 1.5
        {{1, 1}, {2, 2}, {1, 1}, {1, 1}, {1, 1}},
        {{-1, -1}, {-2, -2}, {-1, -1}, {-1, -1}, {-1, -1}},
    };
    for (const Case& c : cases) {
        const auto [first, second] = three_equal_point(c.p1, c.p2);
        EXPECT_EQ(first.get_xy(), c.first_third.get_xy());
        EXPECT_EQ(second.get_xy(), c.second_third.get_xy());
        EXPECT_EQ(half_point(c.p1, c.p2).get_xy(), c.half.get_xy());
    }
}

TEST(Position, LengthAndTransVector) {
    EXPECT_DOUBLE_EQ(Position(Point(0, 0), Point(3, 4)).length_of_vector(), 5.0);
    EXPECT_DOUBLE_EQ(Position(Point(300, 150), Point(200, 150)).length_of_vector(), 100.0);
    EXPECT_DOUBLE_EQ(Position(Point(5, 5), Point(5, 5)).length_of_vector(), 0.0);

    const cv::Point2d t = Position::calculate_arm_box_trans_vector(-30, 89);
    EXPECT_EQ(t.x, -22.25);
    EXPECT_EQ(t.y, -7.5);
}

TEST(Position, ArmBoxCornersAreTruncatedTowardZero) {
    struct Case {
        const char* name;
        Point e1, e2;
        VertexList expected;
    };
    const std::vector<Case> cases = {
        {"right upper arm of a player facing the camera",
         {250, 151},
         {220, 240},
         {{227, 143}, {197, 232}, {242, 247}, {272, 158}}},
        {"left of the frame: -19.75 -> -19",
         {5, 201},
         {7, 300},
         {{-19, 201}, {-17, 300}, {31, 299}, {29, 200}}},
        {"coincident landmarks collapse to one point",
         {100, 100},
         {100, 100},
         {{100, 100}, {100, 100}, {100, 100}, {100, 100}}},
        {"one pixel along row 0 collapses to a line",
         {0, 0},
         {1, 0},
         {{0, 0}, {1, 0}, {1, 0}, {0, 0}}},
        {"three pixels along row 0", {5, 0}, {8, 0}, {{5, 0}, {8, 0}, {8, 0}, {5, 0}}},
        {"two pixels along column 0", {0, 5}, {0, 7}, {{0, 5}, {0, 7}, {0, 7}, {0, 5}}},
    };
    for (const Case& c : cases) {
        const VertexList box = Position(c.e1, c.e2).get_arm_box();
        EXPECT_EQ(describe(box), describe(c.expected)) << c.name;
    }
}

TEST(HandBox, PushesPinkyAndIndexAwayFromTheWrist) {
    struct Case {
        const char* name;
        Point p15, p17, p19;
        VertexList expected;
    };
    const std::vector<Case> cases = {
        {"hand on cell 21",
         {300, 205},
         {283, 190},
         {298, 186},
         {{283, 190}, {274, 182}, {297, 176}, {298, 186}}},
        {"hand between cells 21 and 23",
         {310, 210},
         {290, 204},
         {290, 216},
         {{290, 204}, {280, 201}, {280, 219}, {290, 216}}},
        {"-5.5 becomes -5",
         {20, 300},
         {3, 250},
         {8, 245},
         {{3, 250}, {-5, 225}, {2, 217}, {8, 245}}},
    };
    for (const Case& c : cases) {
        cv::Mat frame = plain_frame();
        const VertexList box = get_hand_bbox2(frame, c.p15, c.p17, c.p19);
        EXPECT_EQ(describe(box), describe(c.expected)) << c.name;
    }
}

TEST(HandBox, DrawsOutlineAndMarker) {
    cv::Mat frame = plain_frame();
    get_hand_bbox2(frame, Point(300, 205), Point(283, 190), Point(298, 186));
    EXPECT_EQ(frame.at<cv::Vec3b>(182, 274), kDarkRed);  // marker at p17new
    EXPECT_EQ(frame.at<cv::Vec3b>(182, 270), kDarkRed);  // radius 5, drawn over the outline
    EXPECT_EQ(frame.at<cv::Vec3b>(182, 268), kBackground);
    EXPECT_EQ(frame.at<cv::Vec3b>(181, 297), kBlue);  // edge p19new - p19
    EXPECT_EQ(frame.at<cv::Vec3b>(188, 290), kBlue);  // edge p17 - p19
    EXPECT_EQ(frame.at<cv::Vec3b>(100, 100), kBackground);

    // Off the frame: drawing is clipped, nothing fails.
    cv::Mat edge = plain_frame();
    const VertexList box = get_hand_bbox2(edge, Point(20, 300), Point(3, 250), Point(8, 245));
    EXPECT_EQ(box[1].get_xy(), std::make_pair(-5, 225));
    EXPECT_EQ(edge.at<cv::Vec3b>(225, 0), kDarkRed);
}

TEST(DrawBox, ClosedOutlineFivePixelsThick) {
    cv::Mat frame = plain_frame();
    draw_box(frame, {{100, 100}, {200, 100}, {200, 200}, {100, 200}}, cv::Scalar(255, 0, 0));
    // One pixel on each of the four sides, the closing side from the last vertex included.
    for (const auto& [x, y] :
         std::vector<std::pair<int, int>>{{150, 100}, {200, 150}, {150, 200}, {100, 150}}) {
        EXPECT_EQ(frame.at<cv::Vec3b>(y, x), kBlue) << x << ", " << y;
    }
    EXPECT_EQ(frame.at<cv::Vec3b>(102, 150), kBlue);  // half the thickness inward
    EXPECT_EQ(frame.at<cv::Vec3b>(98, 150), kBlue);   // and outward
    EXPECT_EQ(frame.at<cv::Vec3b>(105, 150), kBackground);
    EXPECT_EQ(frame.at<cv::Vec3b>(150, 150), kBackground);  // outline only

    // Vertices far outside the frame are clipped.
    cv::Mat clipped = plain_frame();
    draw_box(clipped, {{-1000, 50}, {5000, 50}, {5000, -10}}, cv::Scalar(255, 0, 0));
    EXPECT_EQ(clipped.at<cv::Vec3b>(50, 320), kBlue);
}

// Edges that leave the frame fall exactly where OpenCV's own line puts them: no clipping of
// ours shifts their visible part, however far outside their ends lie.
TEST(DrawBox, EdgesOutsideTheFrameFallWhereOpenCvDrawsThem) {
    const std::vector<std::pair<cv::Point, cv::Point>> edges = {
        {{-50, 10}, {700, 400}},      {{-3000, 470}, {639, -7}},   {{320, -90001}, {321, 500}},
        {{-1, -1}, {4000000, 479}},   {{645, 3}, {-20000, 200}},   {{-30, -30}, {-1, 481}},
        {{100, 100}, {-2500000, 33}}, {{-4194303, 0}, {900, 250}},
    };
    for (const auto& [a, b] : edges) {
        cv::Mat ours = plain_frame();
        cv::Mat opencv = plain_frame();
        draw_box(ours, {Point(a.x, a.y), Point(b.x, b.y)}, cv::Scalar(255, 0, 0));
        cv::line(opencv, a, b, cv::Scalar(255, 0, 0), kOutlineThickness);
        EXPECT_EQ(cv::norm(ours, opencv, cv::NORM_INF), 0) << a << " - " << b;
    }
}

// Corners at the ends of int's range (the hand box saturates there) are clipped before OpenCV
// sees them: its own clipping divided by zero for ends that far out. Found by fuzzing.
TEST(DrawBox, CornersAtTheEndsOfIntAreClippedLikeAnyOther) {
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr int kMax = std::numeric_limits<int>::max();
    struct Case {
        const char* name;
        VertexList extreme, near;  // the same visible outline
    };
    const Case cases[] = {
        {"vertical edge to INT_MIN", {{100, kMin}, {100, 200}}, {{100, -1000}, {100, 200}}},
        {"horizontal edge to INT_MAX", {{kMax, 50}, {10, 50}}, {{5000, 50}, {10, 50}}},
        {"all four corners", {{kMin, kMin}, {kMax, kMin}, {kMax, kMax}, {kMin, kMax}}, {}},
    };
    for (const Case& c : cases) {
        cv::Mat extreme = plain_frame();
        cv::Mat near = plain_frame();
        draw_box(extreme, c.extreme, cv::Scalar(255, 0, 0));
        draw_box(near, c.near, cv::Scalar(255, 0, 0));
        EXPECT_EQ(cv::norm(extreme, near, cv::NORM_INF), 0) << c.name;
    }
    // The fuzzer's input: wrist and pinky missing (0, 0), the index point far above the frame.
    cv::Mat frame = plain_frame();
    const VertexList box = get_hand_bbox2(frame, Point(0, 0), Point(0, 0), Point(131, -2096962559));
    EXPECT_EQ(box[2].get_xy(), std::make_pair(196, kMin));
    EXPECT_EQ(frame.at<cv::Vec3b>(0, 0), kDarkRed);  // the marker at p17new is still drawn
}

}  // namespace
}  // namespace quorvane::motion
