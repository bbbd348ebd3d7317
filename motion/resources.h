#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvane::motion {

// A path from UTF-8 text and its UTF-8 text. All our char strings are UTF-8 (on Windows the
// programs' manifest makes UTF-8 the process code page, so arguments arrive in it and OpenCV's
// and the C library's narrow file functions take it), but on Windows std::filesystem converts
// char strings through the C library's locale: paths from or for char strings go through these.
std::filesystem::path path_from_utf8(const std::string& text);
std::string path_to_utf8(const std::filesystem::path& path);

// The resolved path of the running program file.
std::filesystem::path program_path();

// The installed package's resource folder, when the program runs from an installed package:
// the program file lies in a folder `bin` beside `share/quorvane`, which holds the logo.
std::optional<std::filesystem::path> packaged_resource_dir();

// Where the pose models are read from: $QUORVANE_MODEL_DIR when set; else the package's
// `models` folder when running from an installed package; else the source tree's assets/models.
std::filesystem::path model_dir();

// The command that fetches the models into the source tree, for error messages.
const char* model_fetch_command();

}  // namespace quorvane::motion
