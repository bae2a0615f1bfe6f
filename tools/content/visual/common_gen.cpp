/*
 * Helpers for the asset generators: they wrap an image as a one-level KTX2 texture, spread
 * numbered work over threads and write PNG files. The contact sheet reads finished KTX2 files
 * back, takes the first level of each, shrinks it and pastes it into a grid over a checkerboard.
 */
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/image.hpp"
#include "common/ktx2.hpp"
#include "visual/generate.hpp"

namespace tw::content {

std::vector<std::uint8_t> ktx2_single(const Image& img, bool srgb) {
  Ktx2Texture tex;
  tex.width = static_cast<std::uint32_t>(img.width());
  tex.height = static_cast<std::uint32_t>(img.height());
  tex.srgb = srgb;
  tex.levels.push_back(img.pixels());
  return encode_ktx2(tex);
}

// Runs fn once for each index from 0 to count - 1 unless a call throws, and returns after all
// threads have joined. The calling thread works too, so a thread count of 1 or less starts no
// others.
void parallel_for(int count, int threads, const std::function<void(int)>& fn) {
  std::atomic<int> next{0};
  std::exception_ptr error;
  std::mutex error_mutex;
  auto worker = [&] {
    for (;;) {
      const int i = next++;
      if (i >= count) return;
      try {
        fn(i);
      } catch (...) {
        std::lock_guard lock(error_mutex);
        if (!error) error = std::current_exception();
        // Moving the counter to the end stops new items from starting; calls already running
        // finish, and the first exception caught is rethrown after the joins.
        next = count;
      }
    }
  };
  std::vector<std::thread> pool;
  const int n = std::max(1, std::min(threads, count));
  for (int t = 1; t < n; ++t) pool.emplace_back(worker);
  worker();
  for (auto& t : pool) t.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace tw::content

#include <cmath>
#include <cstdlib>

#include <stb_image_write.h>

namespace tw::content {

void write_contact_sheet(const std::string& root, const std::vector<std::string>& paths, const std::string& png_path) {
  // TW_CONTACT_CELL sets the cell size (default 136 px); larger textures are halved until they fit.
  const char* cell_env = std::getenv("TW_CONTACT_CELL");
  // Text that is not a number reads as 0 and so gives 16.
  const int kCell = cell_env ? std::max(16, std::atoi(cell_env)) : 136;
  const int cols = std::max(1, std::min(10, static_cast<int>(paths.size())));
  // Rounds up: 23 paths in 10 columns take 3 rows.
  const int rows = (static_cast<int>(paths.size()) + cols - 1) / cols;
  Image sheet(cols * kCell, std::max(1, rows) * kCell);
  for (int y = 0; y < sheet.height(); ++y)
    for (int x = 0; x < sheet.width(); ++x)
      sheet.set(x, y, ((x / 8 + y / 8) % 2) ? rgb(110, 110, 120) : rgb(70, 70, 80));
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::vector<std::vector<std::uint8_t>> levels;
    const auto file = read_file(root + "/" + paths[i]);
    const auto h = decode_ktx2(file, &levels);
    Image img(static_cast<int>(h.width), static_cast<int>(h.height));
    img.pixels().assign(levels[0].begin(), levels[0].begin() + static_cast<std::ptrdiff_t>(h.width * h.height * 4));
    while (img.width() > kCell - 8) img = img.half();
    sheet.draw_image(img, static_cast<int>(i % cols) * kCell + (kCell - img.width()) / 2,
                     static_cast<int>(i / cols) * kCell + (kCell - img.height()) / 2);
  }
  write_png(png_path, sheet);
}

void write_png(const std::string& path, const Image& img) {
  if (!stbi_write_png(path.c_str(), img.width(), img.height(), 4, img.pixels().data(), img.width() * 4))
    throw std::runtime_error("cannot write " + path);
}

}  // namespace tw::content
