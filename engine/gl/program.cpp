/*
 * Turns a vertex and a fragment source into a linked GL program, or gives 0 with the reason logged
 * and kept. build_program runs compile_stage on each source, links the results and then lets the
 * shader objects go. The failure text is held per thread, so last_program_error must be called on
 * the thread that built the program.
 */
#include "gl/program.hpp"

#include <epoxy/gl.h>

#include "log/log.hpp"

namespace tw::gl {
namespace {

thread_local std::string g_last_error;

GLuint compile_stage(GLenum stage, const std::string& src, std::string_view name) {
  GLuint s = glCreateShader(stage);
  const char* p = src.c_str();
  glShaderSource(s, 1, &p, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (ok) return s;
  char buf[4096] = {};
  glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
  glDeleteShader(s);
  g_last_error = std::string(stage == GL_VERTEX_SHADER ? "vertex" : "fragment") + " stage: " + buf;
  log::target("shader")->error("Shader '{}' ({}) failed to compile: {}", name,
                               stage == GL_VERTEX_SHADER ? "vertex" : "fragment", buf);
  return 0;
}

}  // namespace

unsigned build_program(std::string_view name, const std::string& vertex, const std::string& fragment) {
  g_last_error.clear();
  GLuint vs = compile_stage(GL_VERTEX_SHADER, vertex, name);
  // Skipped once the vertex stage has failed, so g_last_error keeps that stage's log.
  GLuint fs = vs ? compile_stage(GL_FRAGMENT_SHADER, fragment, name) : 0;
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    return 0;
  }
  GLuint prog = glCreateProgram();
  glAttachShader(prog, vs);
  glAttachShader(prog, fs);
  glLinkProgram(prog);
  // GL only marks an attached shader for deletion; it goes when the program does.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(prog, GL_LINK_STATUS, &ok);
  if (ok) return prog;
  char buf[4096] = {};
  glGetProgramInfoLog(prog, sizeof buf, nullptr, buf);
  glDeleteProgram(prog);
  g_last_error = std::string("link: ") + buf;
  log::target("shader")->error("Shader program '{}' failed to link: {}", name, buf);
  return 0;
}

const std::string& last_program_error() { return g_last_error; }

}  // namespace tw::gl
