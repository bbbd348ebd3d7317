#include "frame_sources.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "motion/resources.h"

namespace quorvane::tools {

namespace fs = std::filesystem;

namespace {

std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}
std::uint32_t le32(const unsigned char* p) {
    return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) |
           p[0];
}
unsigned be16(const unsigned char* p) {
    return (unsigned{p[0]} << 8) | p[1];
}
unsigned le16(const unsigned char* p) {
    return (unsigned{p[1]} << 8) | p[0];
}

std::optional<ImageHeaderSize> jpeg_size(std::ifstream& in) {
    // Markers after SOI: each FF xx with a 16-bit length, up to the frame header (SOFn).
    in.seekg(2);
    for (int markers = 0; markers < 1000; ++markers) {
        unsigned char m[2];
        if (!in.read(reinterpret_cast<char*>(m), 2) || m[0] != 0xFF) {
            return std::nullopt;
        }
        if (m[1] == 0xFF) {  // fill byte
            in.seekg(-1, std::ios::cur);
            continue;
        }
        if (m[1] == 0xD8 || m[1] == 0x01 || (m[1] >= 0xD0 && m[1] <= 0xD7)) {
            continue;  // markers without a length
        }
        unsigned char len[2];
        if (!in.read(reinterpret_cast<char*>(len), 2) || be16(len) < 2) {
            return std::nullopt;
        }
        const bool sof =
            m[1] >= 0xC0 && m[1] <= 0xCF && m[1] != 0xC4 && m[1] != 0xC8 && m[1] != 0xCC;
        if (sof) {
            unsigned char f[5];
            if (!in.read(reinterpret_cast<char*>(f), 5)) {
                return std::nullopt;
            }
            return ImageHeaderSize{be16(f + 3), be16(f + 1)};
        }
        in.seekg(be16(len) - 2, std::ios::cur);
    }
    return std::nullopt;
}

std::optional<ImageHeaderSize> tiff_size(std::ifstream& in, bool little) {
    auto u16 = [little](const unsigned char* p) { return little ? le16(p) : be16(p); };
    auto u32 = [little](const unsigned char* p) { return little ? le32(p) : be32(p); };
    unsigned char offset[4];
    in.seekg(4);
    if (!in.read(reinterpret_cast<char*>(offset), 4)) {
        return std::nullopt;
    }
    in.seekg(u32(offset));
    unsigned char count[2];
    if (!in.read(reinterpret_cast<char*>(count), 2)) {
        return std::nullopt;
    }
    ImageHeaderSize size;
    for (unsigned i = 0; i < u16(count) && i < 1000; ++i) {
        unsigned char e[12];
        if (!in.read(reinterpret_cast<char*>(e), 12)) {
            return std::nullopt;
        }
        const unsigned tag = u16(e), type = u16(e + 2);
        const long long value = type == 3 ? u16(e + 8) : type == 4 ? u32(e + 8) : -1;
        if (tag == 256) {
            size.width = value;
        } else if (tag == 257) {
            size.height = value;
        }
    }
    if (size.width <= 0 || size.height <= 0) {
        return std::nullopt;
    }
    return size;
}

std::optional<ImageHeaderSize> pnm_size(std::ifstream& in) {
    // "P1".."P7", then width and height as text, with '#' comments in between.
    in.seekg(2);
    long long values[2] = {0, 0};
    for (long long& v : values) {
        int c = in.get();
        while (c != EOF && (std::isspace(c) || c == '#')) {
            if (c == '#') {
                while (c != EOF && c != '\n') {
                    c = in.get();
                }
            }
            c = in.get();
        }
        int digits = 0;
        while (c != EOF && std::isdigit(c) && digits < 12) {
            v = v * 10 + (c - '0');
            ++digits;
            c = in.get();
        }
        if (digits == 0) {
            return std::nullopt;
        }
    }
    return ImageHeaderSize{values[0], values[1]};
}

#ifdef _WIN32
constexpr const char* kNullDevice = "NUL";
#else
constexpr const char* kNullDevice = "/dev/null";
#endif

// Points the process's standard error at the null device for its lifetime, unless the user
// asked to see OpenCV's messages (OPENCV_LOG_LEVEL). The engine decodes on one thread and
// writes nothing itself meanwhile.
class QuietStderr {
  public:
    QuietStderr() {
        if (std::getenv("OPENCV_LOG_LEVEL") != nullptr) {
            return;
        }
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int null_fd = ::open(kNullDevice, O_WRONLY);
        if (saved_ < 0 || null_fd < 0 || ::dup2(null_fd, 2) < 0) {
            if (null_fd >= 0) {
                ::close(null_fd);
            }
            if (saved_ >= 0) {
                ::close(saved_);
            }
            saved_ = -1;
            return;
        }
        ::close(null_fd);
    }
    ~QuietStderr() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_ = -1;
};

}  // namespace

std::optional<ImageHeaderSize> image_header_size(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char h[32] = {};
    if (!in.read(reinterpret_cast<char*>(h), sizeof h) && in.gcount() < 12) {
        return std::nullopt;
    }
    const auto got = in.gcount();
    in.clear();
    if (got >= 24 && std::memcmp(h, "\x89PNG\r\n\x1a\n", 8) == 0 &&
        std::memcmp(h + 12, "IHDR", 4) == 0) {
        return ImageHeaderSize{be32(h + 16), be32(h + 20)};
    }
    if (h[0] == 0xFF && h[1] == 0xD8) {
        return jpeg_size(in);
    }
    if (got >= 26 && h[0] == 'B' && h[1] == 'M') {
        const auto w = static_cast<std::int32_t>(le32(h + 18));
        const auto hh = static_cast<std::int32_t>(le32(h + 22));
        return ImageHeaderSize{std::llabs(w), std::llabs(hh)};
    }
    if (got >= 30 && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WEBP", 4) == 0) {
        if (std::memcmp(h + 12, "VP8 ", 4) == 0) {
            return ImageHeaderSize{le16(h + 26) & 0x3FFF, le16(h + 28) & 0x3FFF};
        }
        if (std::memcmp(h + 12, "VP8L", 4) == 0) {
            const std::uint32_t bits = le32(h + 21);
            return ImageHeaderSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
        }
        if (std::memcmp(h + 12, "VP8X", 4) == 0) {
            const long long w = (h[24] | (h[25] << 8) | (h[26] << 16)) + 1;
            const long long hh = (h[27] | (h[28] << 8) | (h[29] << 16)) + 1;
            return ImageHeaderSize{w, hh};
        }
        return std::nullopt;
    }
    if ((h[0] == 'I' && h[1] == 'I' && h[2] == 42 && h[3] == 0) ||
        (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 42)) {
        return tiff_size(in, h[0] == 'I');
    }
    if (h[0] == 'P' && h[1] >= '1' && h[1] <= '7') {
        return pnm_size(in);
    }
    if (be32(h) == 0x59A66A95) {  // Sun raster
        return ImageHeaderSize{be32(h + 4), be32(h + 8)};
    }
    return std::nullopt;
}

std::string frame_size_problem(long long width, long long height) {
    if (width > 0 && height > 0 && width <= kMaxFramePixels / height) {
        return {};
    }
    return std::to_string(width) + "x" + std::to_string(height) +
           " pixels, more than the engine's limit of " + std::to_string(kMaxFramePixels) +
           " pixels (50 megapixels) a frame; scale it down";
}

cv::Mat read_image(const fs::path& path, std::string* why) {
    const std::optional<ImageHeaderSize> size = image_header_size(path);
    if (size) {
        const std::string problem = frame_size_problem(size->width, size->height);
        if (!problem.empty()) {
            if (why) {
                *why = problem;
            }
            return {};
        }
    }
    cv::Mat image;
    {
        const QuietStderr quiet;
        try {
            image = cv::imread(motion::path_to_utf8(path), cv::IMREAD_COLOR);
        } catch (const cv::Exception&) {
            image.release();
        }
    }
    if (image.empty() && why) {
        *why = "not a readable image";
    }
    return image;
}

bool has_image_extension(const fs::path& path) {
    std::string ext = motion::path_to_utf8(path.extension());
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const char* const kImageExtensions[] = {
        ".jpg", ".jpeg", ".jpe", ".png", ".bmp", ".dib", ".tif", ".tiff", ".webp", ".ppm",
        ".pgm", ".pbm",  ".pnm", ".pxm", ".jp2", ".sr",  ".ras", ".exr",  ".hdr",  ".pic"};
    return std::any_of(std::begin(kImageExtensions), std::end(kImageExtensions),
                       [&ext](const char* e) { return ext == e; });
}

SourceChoice classify_source(const std::string& source) {
    SourceChoice choice;
    choice.text = source;
    const bool digits = !source.empty() && source.size() <= 9 &&
                        std::all_of(source.begin(), source.end(),
                                    [](unsigned char c) { return std::isdigit(c) != 0; });
    std::error_code ec;
    if (digits) {
        choice.kind = SourceKind::kCamera;
        choice.camera_index = std::stoi(source);
    } else if (fs::is_directory(motion::path_from_utf8(source), ec)) {
        choice.kind = SourceKind::kFolder;
    } else if (has_image_extension(motion::path_from_utf8(source))) {
        choice.kind = SourceKind::kImage;
    } else {
        choice.kind = SourceKind::kVideo;
    }
    return choice;
}

std::vector<fs::path> folder_images(const fs::path& folder) {
    std::vector<fs::path> images;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::error_code file_ec;
        if (entry.is_regular_file(file_ec) && has_image_extension(entry.path())) {
            images.push_back(entry.path());
        }
    }
    std::sort(images.begin(), images.end(), [](const fs::path& a, const fs::path& b) {
        return motion::path_to_utf8(a.filename()) < motion::path_to_utf8(b.filename());
    });
    return images;
}

ImageSequenceDevice::ImageSequenceDevice(std::vector<fs::path> images,
                                         std::function<void(const fs::path&)> on_skip)
    : images_(std::move(images)), on_skip_(std::move(on_skip)) {}

bool ImageSequenceDevice::read(cv::Mat& frame) {
    while (opened_ && next_ < images_.size()) {
        const fs::path& path = images_[next_++];
        frame = read_image(path, &skip_reason_);
        if (!frame.empty()) {
            ++shown_;
            current_ = motion::path_to_utf8(path.filename());
            width_ = frame.cols;
            height_ = frame.rows;
            return true;
        }
        if (on_skip_) {
            on_skip_(path);
        }
    }
    return false;
}

bool ObservedDevice::read(cv::Mat& frame) {
    const bool ok = !interrupted_.load() && inner_->read(frame) && !frame.empty();
    if (ok) {
        last_read_end_ = Clock::now();
        return true;
    }
    // A camera whose reads fail is not the end: the capture loop backs off and reopens it.
    if (!ended_ && (interrupted_.load() || inner_->at_end())) {
        ended_ = true;
        if (on_end_) {
            on_end_();
        }
    }
    return false;
}

}  // namespace quorvane::tools
