// The headless engine's rules for --source on any text, and its reading of image headers on any
// file. A camera is exactly one to nine digits; an image is exactly a name with an image
// extension, whatever its letter case; a header gives a size or nothing, and the frame limit is
// applied to it without overflow.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_check.h"
#include "tools/frame_sources.h"

namespace fs = std::filesystem;
using quorvane::tools::SourceKind;

namespace {

const fs::path& scratch_file() {
    static const fs::path file =
        fs::temp_directory_path() / ("quorvane_fuzz_header_" + std::to_string(::getpid()));
    return file;
}

std::string flip_case(std::string text) {
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        c = static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The text, without NUL (a command-line argument cannot hold one) and without '/' runs that
    // would point at real folders: the rules are looked at on names that do not exist.
    std::string text;
    for (std::size_t i = 0; i < size && i < 256; ++i) {
        if (data[i] != 0 && data[i] != '/') {
            text += static_cast<char>(data[i]);
        }
    }
    const std::string source = "quorvane-fuzz-" + text;
    const auto choice = quorvane::tools::classify_source(text.empty() ? source : text);
    const std::string& given = text.empty() ? source : text;
    FUZZ_CHECK(choice.text == given);
    const bool digits = !given.empty() && given.size() <= 9 &&
                        std::all_of(given.begin(), given.end(),
                                    [](unsigned char c) { return std::isdigit(c) != 0; });
    FUZZ_CHECK((choice.kind == SourceKind::kCamera) == digits);
    if (digits) {
        FUZZ_CHECK(choice.camera_index == std::stoi(given));
    }
    const bool image = quorvane::tools::has_image_extension(source);
    FUZZ_CHECK(image == quorvane::tools::has_image_extension(flip_case(source)));
    if (quorvane::tools::classify_source(source).kind == SourceKind::kImage) {
        FUZZ_CHECK(image);
    }

    {
        std::ofstream out(scratch_file(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const auto header = quorvane::tools::image_header_size(scratch_file());
    if (header) {
        FUZZ_CHECK(header->width >= 0 && header->height >= 0);
        const std::string problem =
            quorvane::tools::frame_size_problem(header->width, header->height);
        const bool within = header->width > 0 && header->height > 0 &&
                            static_cast<__int128>(header->width) * header->height <=
                                quorvane::tools::kMaxFramePixels;
        FUZZ_CHECK(problem.empty() == within);
    }
    return 0;
}
