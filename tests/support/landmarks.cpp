#include "tests/support/landmarks.h"

namespace quorvane::test {

motion::LandmarkList hand_on_cell_21() {
    return {{0, 320, 100},  {9, 330, 121},  {10, 310, 120}, {11, 390, 150}, {12, 250, 151},
            {14, 220, 240}, {15, 300, 205}, {16, 212, 322}, {17, 283, 190}, {19, 298, 186},
            {23, 371, 331}, {24, 268, 330}, {25, 375, 452}, {26, 262, 455}};
}

motion::LandmarkList with_points(motion::LandmarkList base,
                                 std::initializer_list<motion::Landmark> changes) {
    for (const motion::Landmark& change : changes) {
        bool replaced = false;
        for (motion::Landmark& entry : base) {
            if (entry.id == change.id) {
                entry = change;
                replaced = true;
            }
        }
        if (!replaced) {
            base.push_back(change);
        }
    }
    return base;
}

motion::LandmarkList hand_moved(motion::LandmarkList base, int dx, int dy) {
    for (motion::Landmark& entry : base) {
        if (entry.id == 15 || entry.id == 17 || entry.id == 19) {
            entry.x += dx;
            entry.y += dy;
        }
    }
    return base;
}

cv::Mat plain_frame(int width, int height) {
    return cv::Mat(height, width, CV_8UC3,
                   cv::Scalar(kBackground[0], kBackground[1], kBackground[2]));
}

}  // namespace quorvane::test
