#include "accuracy_gates.h"

#include <algorithm>
#include <stdexcept>

namespace quorvane::bench {

bool found_gate_holds(int float_found, int int8_found) {
    return int8_found >= float_found;
}

bool pck_gate_holds(double float_percent, double int8_percent) {
    return float_percent - int8_percent <= kMaxPckDrop;
}

double same_share(const std::vector<int>& a, const std::vector<int>& b) {
    if (a.size() != b.size() || a.empty()) {
        throw std::invalid_argument("the two runs have different or no frames");
    }
    std::size_t same = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        same += a[i] == b[i];
    }
    return 100.0 * static_cast<double>(same) / static_cast<double>(a.size());
}

bool region_gate_holds(double same_percent) {
    return same_percent >= kMinRegionAgreement;
}

std::optional<std::vector<cv::Point2d>> landmarks_of(const ReferencePose& reference) {
    if (!reference.found) {
        return std::nullopt;
    }
    std::vector<cv::Point2d> out;
    for (const cv::Vec4d& lm : reference.landmarks) {
        out.emplace_back(lm[0], lm[1]);
    }
    return out;
}

std::vector<ReferencePose> with_landmarks_of(const std::vector<ReferencePose>& references,
                                             const ImageLandmarks& base) {
    if (base.size() != references.size()) {
        throw std::invalid_argument("not one set of landmarks per reference image");
    }
    std::vector<ReferencePose> out = references;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto& b = base[i];
        out[i].found = b.has_value();
        for (std::size_t k = 0; b && k < out[i].landmarks.size() && k < b->size(); ++k) {
            out[i].landmarks[k][0] = (*b)[k].x;
            out[i].landmarks[k][1] = (*b)[k].y;
        }
    }
    return out;
}

bool PhotoScore::within(const LandmarkBounds& bounds) const {
    return found_alike == images && percentile(pooled, 0.5) <= bounds.pooled_median &&
           percentile(pooled, 0.95) <= bounds.pooled_p95 &&
           worst_image_median <= bounds.image_median && percentile(pooled, 1.0) <= bounds.single;
}

PhotoScore score_photos(const std::vector<ReferencePose>& references, const ImageLandmarks& ours) {
    if (ours.size() != references.size()) {
        throw std::invalid_argument("not one set of landmarks per reference image");
    }
    PhotoScore s;
    for (std::size_t i = 0; i < references.size(); ++i) {
        ++s.images;
        s.found_alike += ours[i].has_value() == references[i].found;
        if (ours[i] && references[i].found) {
            const std::vector<double> d = landmark_distances(references[i], *ours[i]);
            s.worst_image_median = std::max(s.worst_image_median, percentile(d, 0.5));
            s.pooled.insert(s.pooled.end(), d.begin(), d.end());
        }
    }
    return s;
}

}  // namespace quorvane::bench
