#pragma once
// GLSL program building shared by the renderer and the UI: one compile-and-link path with one failure policy.
// A stage that does not compile or a program that does not link is logged as an error on the "shader" target,
// naming the program and the stage with the driver's log, and yields 0; callers treat 0 as "draw nothing with
// this program" and keep running. Needs a current GL 4.5 context.
//
//   unsigned prog = tw::gl::build_program("ui", vertex_src, fragment_src);
//   if (!prog) return;  // already logged
#include <string>
#include <string_view>

namespace tw::gl {

// Compiles both stages and links them; 0 on failure (logged). The stages are released either way.
unsigned build_program(std::string_view name, const std::string& vertex, const std::string& fragment);

// The last failure's text (stage and driver log), for tests and diagnostics; empty after a success.
const std::string& last_program_error();

}  // namespace tw::gl
