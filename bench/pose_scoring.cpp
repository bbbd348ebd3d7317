#include "pose_scoring.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace quorvane::bench {
namespace {

std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The top-level object of a JSON text; throws std::runtime_error when it is not JSON.
cv::FileStorage open_json(const std::string& text) {
    try {
        cv::FileStorage fs(json_nulls_as_minus_one(text), cv::FileStorage::READ |
                                                              cv::FileStorage::MEMORY |
                                                              cv::FileStorage::FORMAT_JSON);
        if (!fs.isOpened() || !fs.root().isMap()) {
            throw std::runtime_error("not a JSON object");
        }
        return fs;
    } catch (const cv::Exception& e) {
        throw std::runtime_error(e.msg);
    }
}

template <typename Parse>
auto read_with(const std::filesystem::path& file, Parse parse) {
    const std::string text = read_text(file);
    try {
        return parse(text);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(file.string() + ": " + e.what());
    }
}

double number(const cv::FileNode& node, const char* what) {
    if (!node.isReal() && !node.isInt()) {
        throw std::runtime_error(std::string(what) + " is not a number");
    }
    return static_cast<double>(node);
}

cv::Point2d point_of(const cv::FileNode& seq, const char* what) {
    if (!seq.isSeq() || seq.size() < 2) {
        throw std::runtime_error(std::string(what) + " is not a list [x, y, ...]");
    }
    return {number(seq[0], what), number(seq[1], what)};
}

int landmark_index(const std::string& name) {
    int index = -1;
    const char* end = name.data() + name.size();
    const auto [ptr, ec] = std::from_chars(name.data(), end, index);
    if (ec != std::errc() || ptr != end || index < 0 || index >= 33) {
        throw std::runtime_error("keypoint '" + name + "' is not a landmark index 0..32");
    }
    return index;
}

double distance(cv::Point2d a, cv::Point2d b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

}  // namespace

std::string json_nulls_as_minus_one(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    bool in_string = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (in_string) {
            out += c;
            if (c == '\\' && i + 1 < json.size()) {
                out += json[++i];
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (json.substr(i, 4) == "null") {
            out += "-1";
            i += 3;
            continue;
        }
        out += c;
    }
    return out;
}

std::vector<ReferencePose> parse_reference(const std::string& json_text) {
    const cv::FileStorage fs = open_json(json_text);
    std::vector<ReferencePose> out;
    const cv::FileNode root = fs.root();
    for (auto it = root.begin(); it != root.end(); ++it) {
        const cv::FileNode node = *it;
        ReferencePose ref;
        ref.file = node.name();
        ref.width = static_cast<int>(number(node["width"], "width"));
        ref.height = static_cast<int>(number(node["height"], "height"));
        // The reference tools write found as 1/0 or true/false: OpenCV reads both as integers.
        ref.found = node["found"].isInt() && static_cast<int>(node["found"]) != 0;
        for (const cv::FileNode& lm : node["landmarks"]) {
            if (!lm.isSeq() || lm.size() != 4) {
                throw std::runtime_error(ref.file + ": a landmark is not [x, y, z, visibility]");
            }
            ref.landmarks.emplace_back(number(lm[0], "x"), number(lm[1], "y"), number(lm[2], "z"),
                                       number(lm[3], "visibility"));
        }
        if (ref.found && ref.landmarks.size() != 33) {
            throw std::runtime_error(ref.file + ": a found pose has " +
                                     std::to_string(ref.landmarks.size()) + " landmarks, not 33");
        }
        out.push_back(std::move(ref));
    }
    return out;
}

std::vector<ReferencePose> read_reference(const std::filesystem::path& json) {
    return read_with(json, parse_reference);
}

std::vector<AnnotatedImage> parse_annotations(const std::string& json_text) {
    const cv::FileStorage fs = open_json(json_text);
    std::vector<AnnotatedImage> out;
    const cv::FileNode root = fs.root();
    for (auto it = root.begin(); it != root.end(); ++it) {
        const cv::FileNode node = *it;
        AnnotatedImage image;
        image.file = node.name();
        image.width = static_cast<int>(number(node["width"], "width"));
        image.height = static_cast<int>(number(node["height"], "height"));
        for (const cv::FileNode& p : node["persons"]) {
            AnnotatedPerson person;
            const cv::FileNode keypoints = p["keypoints"];
            for (auto k = keypoints.begin(); k != keypoints.end(); ++k) {
                person.keypoints[landmark_index((*k).name())] = point_of(*k, "a keypoint");
            }
            if (!p["area"].empty()) {
                person.area = number(p["area"], "area");
            }
            const cv::FileNode box = p["bbox"];
            if (!box.isSeq() || box.size() != 4) {
                throw std::runtime_error(image.file + ": bbox is not [x, y, w, h]");
            }
            person.box = {number(box[0], "bbox"), number(box[1], "bbox"), number(box[2], "bbox"),
                          number(box[3], "bbox")};
            image.persons.push_back(std::move(person));
        }
        out.push_back(std::move(image));
    }
    return out;
}

std::vector<AnnotatedImage> read_annotations(const std::filesystem::path& json) {
    return read_with(json, parse_annotations);
}

double torso_size(const AnnotatedPerson& person) {
    const auto mean_of = [&](std::initializer_list<std::pair<int, int>> pairs) {
        double sum = 0;
        int n = 0;
        for (const auto& [a, b] : pairs) {
            const auto pa = person.keypoints.find(a);
            const auto pb = person.keypoints.find(b);
            if (pa != person.keypoints.end() && pb != person.keypoints.end()) {
                sum += distance(pa->second, pb->second);
                ++n;
            }
        }
        return n > 0 ? sum / n : 0.0;
    };
    // Shoulders 11 (left) and 12 (right), hips 23 (left) and 24 (right).
    if (const double diagonals = mean_of({{11, 24}, {12, 23}}); diagonals > 0) {
        return diagonals;
    }
    if (const double sides = mean_of({{11, 23}, {12, 24}}); sides > 0) {
        return sides;
    }
    return std::max(person.box.width, person.box.height);
}

PckCount pck(const AnnotatedImage& image, const std::optional<std::vector<cv::Point2d>>& prediction,
             double alpha) {
    if (image.persons.empty()) {
        return {};
    }
    if (!prediction) {
        const auto largest = std::max_element(
            image.persons.begin(), image.persons.end(),
            [](const AnnotatedPerson& a, const AnnotatedPerson& b) { return a.size() < b.size(); });
        return {0, static_cast<int>(largest->keypoints.size())};
    }
    PckCount best;
    double best_error = std::numeric_limits<double>::infinity();
    bool any = false;
    for (const AnnotatedPerson& person : image.persons) {
        const double torso = torso_size(person);
        PckCount count{0, static_cast<int>(person.keypoints.size())};
        double error = 0;
        for (const auto& [index, truth] : person.keypoints) {
            if (static_cast<std::size_t>(index) >= prediction->size()) {
                throw std::runtime_error("a prediction without landmark " + std::to_string(index));
            }
            const double d = distance((*prediction)[static_cast<std::size_t>(index)], truth);
            count.hits += d <= alpha * torso;
            error += torso > 0 ? d / torso : std::numeric_limits<double>::infinity();
        }
        error = count.points > 0 ? error / count.points : std::numeric_limits<double>::infinity();
        if (!any || count.hits > best.hits || (count.hits == best.hits && error < best_error)) {
            best = count;
            best_error = error;
            any = true;
        }
    }
    return best;
}

std::vector<double> landmark_distances(const ReferencePose& reference,
                                       const std::vector<cv::Point2d>& ours) {
    std::vector<double> out;
    const double diagonal = std::hypot(reference.width, reference.height);
    for (std::size_t i = 0; i < reference.landmarks.size() && i < ours.size(); ++i) {
        const cv::Vec4d& r = reference.landmarks[i];
        if (r[3] > 0.5) {
            out.push_back(distance(ours[i], {r[0], r[1]}) / diagonal);
        }
    }
    return out;
}

std::vector<cv::Point2d> to_pixels(const std::vector<pose::NormLandmark>& landmarks, int width,
                                   int height) {
    std::vector<cv::Point2d> out;
    out.reserve(landmarks.size());
    for (const pose::NormLandmark& lm : landmarks) {
        out.emplace_back(static_cast<double>(lm.x) * width, static_cast<double>(lm.y) * height);
    }
    return out;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const double rank = p * static_cast<double>(values.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(rank));
    const std::size_t hi = std::min(lo + 1, values.size() - 1);
    return values[lo] + (values[hi] - values[lo]) * (rank - static_cast<double>(lo));
}

}  // namespace quorvane::bench
