#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::launcher {

// The six lines of the step guide, in the order update_step_status numbers them.
inline constexpr std::array<std::string_view, 6> kTutorialSteps = {
    "Step 1: Select your camera from the dropdown list",
    "Step 2: Click 'Start Camera' to initialize camera",
    "Step 3: Click 'Start Motion Capture' to begin tracking",
    "Step 4: Stand in the correct position (1 meter from camera, torso and thighs visible)",
    "Step 5: Once position is confirmed, click 'Start Game'",
    "Note: If game path is not found, use the expand button below to manually select the game "
    "path",
};

inline constexpr std::string_view kSelectCameraBanner =
    "Step 1: Please select camera from the dropdown list";
inline constexpr std::string_view kStartCameraBanner = "Step 2: Please start camera";

// Every text the banner shows: the normaliser's results and the texts set directly.
inline constexpr std::array<std::string_view, 8> kBannerTexts = {
    kSelectCameraBanner,
    kStartCameraBanner,
    "Step 2: Initializing Camera",
    "Step 3: Please start Motion Capture",
    "Step 3: Please Start Motion Capture",
    "Step 4: Please adjust your position",
    "Step 4: Please stand in the correct position",
    "Step 4: Current position is appropriate. Prepare to start the game",
};

// The text the instruction banner shows for a requested text. The rules are tried in order on
// the lower-cased text, the first match wins:
//   "position" and "appropriate" -> "Step 4: Current position is appropriate. Prepare to start
//   the game"; "position" -> "Step 4: Please stand in the correct position";
//   "please open motion capture" -> "Step 3: Please Start Motion Capture";
//   "please select camera" -> the Step 1 banner; "initializing camera" -> "Step 2: Initializing
//   Camera"; anything else is shown unchanged.
std::string normalise_instruction(std::string_view text);

// The colour name a step label takes, or nullopt when `step_index` names no label of a guide
// with `label_count` labels.
std::optional<std::string> step_status_colour(int step_index, bool completed, int label_count);

}  // namespace quorvane::launcher
