#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pose/model_error.h"
#include "pose/utf8_path.h"

namespace quorvane::motion {

// The UTF-8 path helpers of the pose library (pose/utf8_path.h), named as the engine's.
using pose::path_from_utf8;
using pose::path_to_utf8;

// The resolved path of the running program file.
std::filesystem::path program_path();

// The installed package's resource folder, when the program runs from an installed package:
// the program file lies in a folder `bin` beside `share/quorvane`, which holds the logo.
std::optional<std::filesystem::path> packaged_resource_dir();

// Where the pose models are read from: $QUORVANE_MODEL_DIR when set; else the package's
// `models` folder when running from an installed package; else the source tree's assets/models.
std::filesystem::path model_dir();

// The CPUs this process may run on (its affinity mask: sched_getaffinity, on Windows
// GetProcessAffinityMask), at least 1; the machine's count when the system does not tell.
int usable_cpu_count();

// Why this process may not read the model files `names` in `dir` although they are there (a
// folder made under umask 077, files of another user): the line to show, naming the file or
// folder and what to do; empty when each can be opened, or is missing (which the loader reports
// with the command that fetches the models).
std::string model_access_problem(const std::filesystem::path& dir,
                                 const std::vector<std::string>& names);

// The models are there but this process may not read them: fetching them again would not help.
class ModelAccessError : public pose::ModelError {
  public:
    using pose::ModelError::ModelError;
};

// The command that fetches the models into the source tree, for error messages.
const char* model_fetch_command();

}  // namespace quorvane::motion
