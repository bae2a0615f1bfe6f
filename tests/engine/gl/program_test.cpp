// The shared program builder under llvmpipe: a good program links, a broken stage yields 0 with its stage named.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include "gl/program.hpp"
#include "support/gl_env.hpp"
#include "support/log_capture.hpp"

using namespace tw;

namespace {
const char* kVertex = "#version 450 core\nvoid main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }\n";
const char* kFragment = "#version 450 core\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n";
// Only the undeclared name is wrong, and that fails in either stage, so this one source serves
// both rows below.
const char* kBroken = "#version 450 core\nout vec4 o;\nvoid main() { o = undefined_name; }\n";
}  // namespace

TEST(GlProgram, BuildsGoodProgramsAndReportsTheFailingStage) {
  std::string why;
  // The context has to stay alive for all GL calls below, so it is held until the test ends.
  auto gl = test::make_gl(&why);
  if (!gl) GTEST_SKIP() << "no display or GL 4.5 context: " << why;

  unsigned good = gl::build_program("good", kVertex, kFragment);
  EXPECT_NE(good, 0u);
  // A successful build leaves no error text behind.
  EXPECT_TRUE(gl::last_program_error().empty());

  struct Case {
    const char* what;
    const char* vertex;
    const char* fragment;
    const char* stage;
  };
  const Case cases[] = {
      {"broken fragment", kVertex, kBroken, "fragment stage"},
      {"broken vertex", kBroken, kFragment, "vertex stage"},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so that one case's log line cannot satisfy the next.
    tw::test::LogCapture log;
    // The result must be 0, so these cases leave no program to delete.
    EXPECT_EQ(gl::build_program(c.what, c.vertex, c.fragment), 0u) << c.what;
    EXPECT_NE(gl::last_program_error().find(c.stage), std::string::npos) << c.what << ": " << gl::last_program_error();
    // The shader layer's own target, which the log filter names.
    EXPECT_NE(log.text().find(std::string(" shader: Shader '") + c.what + "'"), std::string::npos) << c.what;
  }
  glDeleteProgram(good);
}
