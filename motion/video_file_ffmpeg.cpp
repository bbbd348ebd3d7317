#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>

#include "motion/video_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace quorvane::motion {
namespace {

// How long opening, and then each read, may go without data before they give up: OpenCV's
// figures, so that a stalled stream ends as it did.
constexpr std::chrono::milliseconds kOpenTimeout{30'000};
constexpr std::chrono::milliseconds kReadTimeout{30'000};
// Packets of other streams (sound), or frames that would not decode, passed over in one read
// before it gives up.
constexpr int kMaxAttempts = 1 << 9;
// Below this a duration or a rate counts as missing.
constexpr double kEpsilon = 0.000025;

double seconds(AVRational r) {
    return r.num == 0 || r.den == 0 ? 0.0 : static_cast<double>(r.num) / r.den;
}

// FFmpeg's log goes to standard error at the level OPENCV_FFMPEG_LOGLEVEL names. OpenCV's FFmpeg
// writer (the annotated video) sets the same process-wide level from the same variable at each
// open, so the two never disagree.
void set_up_ffmpeg() {
    static std::once_flag network;
    std::call_once(network, [] { avformat_network_init(); });
    const char* level = std::getenv("OPENCV_FFMPEG_LOGLEVEL");
    if (level != nullptr) {
        av_log_set_level(std::atoi(level));
    } else if (std::getenv("OPENCV_FFMPEG_DEBUG") != nullptr) {
        av_log_set_level(AV_LOG_VERBOSE);
    } else {
        av_log_set_level(AV_LOG_ERROR);
    }
}

// Makes a blocking open or read give up once it has waited `timeout` (zero: never). FFmpeg calls
// it from its own I/O loops, on the reading thread.
struct Deadline {
    std::chrono::steady_clock::time_point start{};
    std::chrono::milliseconds timeout{0};
    bool passed = false;

    void arm(std::chrono::milliseconds t) {
        start = std::chrono::steady_clock::now();
        timeout = t;
        passed = false;
    }
    static int check(void* opaque) {
        auto* self = static_cast<Deadline*>(opaque);
        if (self->timeout.count() == 0) {
            return 0;
        }
        self->passed = std::chrono::steady_clock::now() - self->start > self->timeout;
        return self->passed ? 1 : 0;
    }
};

}  // namespace

struct FfmpegVideoFile::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* picture = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* convert = nullptr;
    AVFrame* bgr = nullptr;  // the converted picture, at the decoder's coded size
    Deadline deadline;
    std::int64_t picture_pts = AV_NOPTS_VALUE;
    long frame_number = 0;
    long first_frame_number = -1;
    int width = 0;
    int height = 0;
    int rotation = 0;  // degrees, 0 to 359, as the stream's display matrix gives them

    ~State() { close(); }

    void close() {
        sws_freeContext(convert);
        convert = nullptr;
        av_frame_free(&bgr);
        av_frame_free(&picture);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);  // also frees a context that never opened
        stream = nullptr;
    }

    bool open(const std::string& name) {
        set_up_ffmpeg();
        format = avformat_alloc_context();
        if (format == nullptr) {
            return false;
        }
        format->interrupt_callback.callback = &Deadline::check;
        format->interrupt_callback.opaque = &deadline;
        deadline.arm(kOpenTimeout);
        AVDictionary* options = nullptr;
        av_dict_set(&options, "rtsp_flags", "prefer_tcp", 0);
        const int opened = avformat_open_input(&format, name.c_str(), nullptr, &options);
        av_dict_free(&options);
        const bool ok = opened >= 0 && open_video_stream();
        deadline.arm(std::chrono::milliseconds{0});
        if (!ok) {
            close();
        }
        return ok;
    }

    bool open_video_stream() {
        if (avformat_find_stream_info(format, nullptr) < 0) {
            return false;
        }
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVCodecParameters* parameters = format->streams[i]->codecpar;
            if (parameters->codec_type != AVMEDIA_TYPE_VIDEO) {
                continue;
            }
            // The first video stream, as OpenCV takes it: no other if its decoder fails.
            const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
            if (decoder == nullptr) {
                return false;
            }
            codec = avcodec_alloc_context3(decoder);
            if (codec == nullptr) {
                return false;
            }
            codec->thread_count = kDecoderThreads;
            if (avcodec_parameters_to_context(codec, parameters) < 0 ||
                avcodec_open2(codec, decoder, nullptr) < 0) {
                return false;
            }
            stream = format->streams[i];
            picture = av_frame_alloc();
            packet = av_packet_alloc();
            if (picture == nullptr || packet == nullptr) {
                return false;
            }
            width = parameters->width != 0 ? parameters->width : codec->width;
            height = parameters->height != 0 ? parameters->height : codec->height;
            const auto* matrix = reinterpret_cast<const std::int32_t*>(
                av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
            if (matrix != nullptr) {
                const double angle = av_display_rotation_get(matrix);
                rotation = std::isfinite(angle) ? cvRound(angle) : 0;
                rotation = ((rotation % 360) + 360) % 360;
            }
            return true;
        }
        return false;
    }

    double fps() const {
        const double rate = seconds(stream->avg_frame_rate);
        return rate >= kEpsilon ? rate : 1.0 / seconds(stream->time_base);
    }

    double duration_seconds() const {
        const double whole = static_cast<double>(format->duration) / AV_TIME_BASE;
        return whole >= kEpsilon
                   ? whole
                   : static_cast<double>(stream->duration) * seconds(stream->time_base);
    }

    std::int64_t total_frames() const {
        return stream->nb_frames != 0
                   ? stream->nb_frames
                   : static_cast<std::int64_t>(std::floor(duration_seconds() * fps() + 0.5));
    }

    std::int64_t start_time() const {
        return stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    }

    double pts_seconds(std::int64_t pts) const {
        return static_cast<double>(pts - start_time()) * seconds(stream->time_base);
    }

    long pts_frame_number(std::int64_t pts) const {
        return static_cast<long>(fps() * pts_seconds(pts) + 0.5);
    }

    // Decodes the next frame into `picture`.
    bool grab() {
        if (stream->nb_frames > 0 && frame_number > stream->nb_frames) {
            return false;
        }
        picture_pts = AV_NOPTS_VALUE;
        deadline.arm(kReadTimeout);
        bool valid = avcodec_receive_frame(codec, picture) >= 0;
        int attempts = 0;
        while (!valid && !deadline.passed) {
            av_packet_unref(packet);
            const int read = av_read_frame(format, packet);
            if (read == AVERROR(EAGAIN)) {
                continue;
            }
            // At the end, or where the file cannot be read on, the decoder gives what it holds.
            const bool drain = read < 0;
            if (!drain && packet->stream_index != stream->index) {
                if (++attempts > kMaxAttempts) {
                    break;
                }
                continue;
            }
            if (avcodec_send_packet(codec, drain ? nullptr : packet) < 0) {
                break;
            }
            const int received = avcodec_receive_frame(codec, picture);
            if (received >= 0) {
                valid = true;
            } else if (received != AVERROR(EAGAIN) && ++attempts > kMaxAttempts) {
                break;
            }
        }
        av_packet_unref(packet);
        deadline.arm(std::chrono::milliseconds{0});
        if (!valid) {
            return false;
        }
        // OpenCV's choice of time, kept so that positions match its reader's: the frame's own
        // time, unless it has none or it is 0, then its packet's decoding time.
        picture_pts =
            picture->pts != AV_NOPTS_VALUE && picture->pts != 0 ? picture->pts : picture->pkt_dts;
        ++frame_number;
        if (first_frame_number < 0) {
            first_frame_number = pts_frame_number(picture_pts);
        }
        return true;
    }

    // The decoded picture in BGR. The conversion is OpenCV's: the whole coded picture (which
    // some conversions assume, for alignment) with bicubic filtering into a 32-byte aligned
    // buffer, cut to the picture's own size.
    bool convert_picture(cv::Mat& out) {
        if (picture->data[0] == nullptr || picture->width <= 0 || picture->height <= 0) {
            return false;
        }
        int coded_width = codec->coded_width;
        int coded_height = codec->coded_height;
        if (coded_width < picture->width || coded_height < picture->height) {
            coded_width = picture->width;
            coded_height = picture->height;
        }
        convert = sws_getCachedContext(
            convert, coded_width, coded_height, static_cast<AVPixelFormat>(picture->format),
            coded_width, coded_height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (convert == nullptr) {
            return false;
        }
        if (bgr == nullptr || bgr->width != coded_width || bgr->height != coded_height) {
            av_frame_free(&bgr);
            bgr = av_frame_alloc();
            if (bgr == nullptr) {
                return false;
            }
            bgr->format = AV_PIX_FMT_BGR24;
            bgr->width = coded_width;
            bgr->height = coded_height;
            if (av_frame_get_buffer(bgr, 32) != 0) {
                av_frame_free(&bgr);
                return false;
            }
        }
        sws_scale(convert, picture->data, picture->linesize, 0, coded_height, bgr->data,
                  bgr->linesize);
        const cv::Mat whole(picture->height, picture->width, CV_8UC3, bgr->data[0],
                            static_cast<std::size_t>(bgr->linesize[0]));
        switch (rotation) {
            case 90:
                cv::rotate(whole, out, cv::ROTATE_90_CLOCKWISE);
                break;
            case 180:
                cv::rotate(whole, out, cv::ROTATE_180);
                break;
            case 270:
                cv::rotate(whole, out, cv::ROTATE_90_COUNTERCLOCKWISE);
                break;
            default:
                whole.copyTo(out);
                break;
        }
        return true;
    }

    // OpenCV's seek, so that a seek lands where its reader's does: from a key frame a little
    // before the frame (ever further before while that overshoots), then frame by frame.
    void seek(long index) {
        const std::int64_t total = total_frames();
        index = static_cast<long>(std::min<std::int64_t>(index, total));
        // The first frame's number, which positions are counted from, is learnt by reading it.
        if (first_frame_number < 0 && total > 1) {
            grab();
        }
        int delta = 16;
        for (;;) {
            const long from = std::max(index - delta, 0L);
            const std::int64_t target =
                start_time() +
                static_cast<std::int64_t>(
                    static_cast<double>(from) / fps() / seconds(stream->time_base) + 0.5);
            if (total > 1) {
                av_seek_frame(format, stream->index, target, AVSEEK_FLAG_BACKWARD);
            }
            avcodec_flush_buffers(codec);
            if (index <= 0) {
                frame_number = 0;
                break;
            }
            grab();
            if (index == 1) {
                frame_number = 1;
                break;
            }
            frame_number = picture_pts == AV_NOPTS_VALUE
                               ? -1
                               : pts_frame_number(picture_pts) - first_frame_number;
            if (frame_number < 0 || frame_number > index - 1) {
                if (from == 0 || delta >= INT_MAX / 4) {
                    break;
                }
                delta = delta < 16 ? delta * 2 : delta * 3 / 2;
                continue;
            }
            while (frame_number < index - 1 && grab()) {
            }
            ++frame_number;
            break;
        }
        picture_pts = AV_NOPTS_VALUE;
    }
};

FfmpegVideoFile::FfmpegVideoFile(const std::string& name) : state_(std::make_unique<State>()) {
    state_->open(name);
}

FfmpegVideoFile::~FfmpegVideoFile() = default;

bool FfmpegVideoFile::is_opened() const {
    return state_->stream != nullptr;
}

bool FfmpegVideoFile::read(cv::Mat& frame) {
    if (!is_opened() || !state_->grab() || !state_->convert_picture(frame)) {
        frame.release();
        return false;
    }
    return true;
}

bool FfmpegVideoFile::seek(long index) {
    if (!is_opened()) {
        return false;
    }
    state_->seek(index);
    return true;
}

long FfmpegVideoFile::position() const {
    return is_opened() ? state_->frame_number : 0;
}

double FfmpegVideoFile::position_ms() const {
    if (!is_opened() || state_->picture_pts == AV_NOPTS_VALUE) {
        return 0;
    }
    return state_->pts_seconds(state_->picture_pts) * 1000;
}

double FfmpegVideoFile::fps() const {
    return is_opened() ? state_->fps() : 0;
}

double FfmpegVideoFile::frame_count() const {
    return is_opened() ? static_cast<double>(state_->total_frames()) : 0;
}

double FfmpegVideoFile::width() const {
    if (!is_opened()) {
        return 0;
    }
    return state_->rotation % 180 != 0 ? state_->height : state_->width;
}

double FfmpegVideoFile::height() const {
    if (!is_opened()) {
        return 0;
    }
    return state_->rotation % 180 != 0 ? state_->width : state_->height;
}

void FfmpegVideoFile::close() {
    state_->close();
}

int FfmpegVideoFile::decoder_threads() const {
    return is_opened() ? state_->codec->thread_count : 0;
}

}  // namespace quorvane::motion
