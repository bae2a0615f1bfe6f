#pragma once
// The system set that applies the frame's input restrictions (PostUpdate). What must follow a pop-up in the
// frame it is shown, such as the cursor it frees, runs after it:
//
//   app.add_systems(PostUpdate, systems(handle_global_camera_controls).after(InputOverrideSystems::Apply));
#include <cstdint>

namespace tarn {

enum class InputOverrideSystems : std::uint8_t { Apply };

}  // namespace tarn
