/*
 * Encodes an RGBA8 image as PNG in memory, then writes it to a temporary file and renames that to
 * the requested path. Each failure it detects returns false, with the reason in `error` when the
 * caller passed one.
 */
#include <fstream>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "render/render.hpp"

namespace tw::render {

namespace {
// stb may call this several times per image, so each chunk goes behind the earlier ones.
void append(void* ctx, void* data, int size) {
  auto* out = static_cast<std::vector<unsigned char>*>(ctx);
  out->insert(out->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
}
}  // namespace

bool write_png(const std::string& path, const Pixels& px, std::string* error) {
  auto fail = [&](const std::string& m) {
    if (error) *error = m;
    return false;
  };
  // Widening to size_t before multiplying avoids 32-bit wrap-around; a 2 x 2 image needs 16 bytes.
  if (px.width == 0 || px.height == 0 || px.rgba.size() != std::size_t{px.width} * px.height * 4)
    return fail("empty or inconsistent image");
  std::vector<unsigned char> bytes;
  if (!stbi_write_png_to_func(append, &bytes, static_cast<int>(px.width), static_cast<int>(px.height), 4,
                              px.rgba.data(), static_cast<int>(px.width * 4)))
    return fail("PNG encoding failed");
  // Through a temporary name, so an interrupted write never leaves a truncated file.
  std::string tmp = path + ".tmp";
  {
    // The enclosing block closes the stream, flushing it, before the rename.
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return fail("cannot open " + tmp);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) return fail("cannot write " + tmp);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return fail("cannot rename to " + path);
  }
  return true;
}

}  // namespace tw::render
