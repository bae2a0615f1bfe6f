// Renders a sample screen with the real GL renderer into an sRGB framebuffer under X (Xvfb when no display
// is set) and checks pixels. Skips when no X server can be had.
#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "asset/source.hpp"
#include "ui/draw.hpp"
#include "ui/plugin.hpp"
#include "ui/render/ui_renderer.hpp"
#include "ui/widgets.hpp"

extern "C" const char* __lsan_default_suppressions() {
  // The GL driver and X libraries keep process-lifetime allocations.
  return "leak:libGLX\nleak:libGL\nleak:libgallium\nleak:libLLVM\nleak:libX11\nleak:libxcb\nleak:libSDL2\n"
         "leak:libdbus\nleak:libEGL\nleak:libglapi\nleak:dri\nleak:libGLX_mesa\nleak:swrast\n";
}

namespace tw::ui {
namespace {

// An Xvfb we started ourselves, once per process. It runs with -terminate, so it ends by itself when our
// connection closes at exit; it is stopped by its pid only if no client ever connected.
class OwnXServer {
 public:
  bool start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x720x24", "-nolisten", "tcp", "-terminate",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) return false;
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    for (int tries = 0; tries < 100 && number.find('\n') == std::string::npos; ++tries) {
      if (poll(&p, 1, 100) > 0) {
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, std::size_t(n));
      }
    }
    close(fds[0]);
    if (number.empty() || number.find('\n') == std::string::npos) return false;
    number.pop_back();
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
  }
  void connected() { connected_ = true; }
  ~OwnXServer() {
    if (pid_ > 0 && !connected_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
  bool connected_ = false;
};

OwnXServer& own_xserver() {
  static OwnXServer server;
  return server;
}

constexpr int kW = 1280, kH = 720;

class Screenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool have_display = std::getenv("DISPLAY") || own_xserver().start();
    if (!have_display) GTEST_SKIP() << "no X display and Xvfb could not start";
    if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "SDL video unavailable: " << SDL_GetError();
    own_xserver().connected();
    // Keep the GL driver loaded to the end of the process, so leak reports can name (and skip) it.
    if (SDL_GL_LoadLibrary(nullptr) != 0) GTEST_SKIP() << "no OpenGL library: " << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    window_ = SDL_CreateWindow("ui", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window_) GTEST_SKIP() << "no GL window: " << SDL_GetError();
    ctx_ = SDL_GL_CreateContext(window_);
    if (!ctx_) GTEST_SKIP() << "no OpenGL 4.5 core context: " << SDL_GetError();
    glCreateFramebuffers(1, &fbo_);
    glCreateTextures(GL_TEXTURE_2D, 1, &color_);
    glTextureStorage2D(color_, 1, GL_SRGB8_ALPHA8, kW, kH);
    glNamedFramebufferTexture(fbo_, GL_COLOR_ATTACHMENT0, color_, 0);
    ASSERT_EQ(glCheckNamedFramebufferStatus(fbo_, GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  }
  void TearDown() override {
    if (ctx_) {
      glDeleteFramebuffers(1, &fbo_);
      glDeleteTextures(1, &color_);
      SDL_GL_DeleteContext(ctx_);
    }
    if (window_) SDL_DestroyWindow(window_);
  }

  SDL_Window* window_ = nullptr;
  SDL_GLContext ctx_ = nullptr;
  unsigned fbo_ = 0, color_ = 0;
};

NodeVisual boxed(std::optional<Color> bg, std::optional<BorderColor> border) {
  NodeVisual v;
  v.background = bg;
  v.border_color = border;
  return v;
}

std::uint8_t encode(float linear) { return std::uint8_t(std::lround(linear_to_srgb(linear) * 255.0f)); }

TEST_F(Screenshot, SampleScreenPixels) {
  FontLibrary fonts;
  const auto regular = fonts.load_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  const auto bold = fonts.load_file("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
  GlyphAtlas atlas;
  const float scale = 1.0f;

  // The top bar: 80 % wide, centred, 48 px high, a caption and a green value in the second section; a
  // slider track and thumb below it; an image tinted red.
  LayoutTree tree;
  std::vector<NodeVisual> visuals;
  auto add = [&](Node n, std::uint32_t parent, NodeVisual v = {}) {
    auto id = tree.add(n, parent);
    visuals.resize(tree.size());
    visuals[id] = v;
    return id;
  };
  const Color white = Color::linear(1, 1, 1, 1);
  Node bar;
  bar.width = Val::Percent(80);
  bar.height = Val::Px(48);
  bar.margin = UiRect{Val::Auto(), Val::Auto(), Val::Px(10), Val::Px(0)};
  bar.padding = UiRect::all(Val::Px(5));
  bar.border = UiRect::all(Val::Px(2));
  bar.align_self = AlignSelf::FlexStart;
  auto b = add(bar, kNoNode, boxed(Color::srgb(0, 0, 0, 0.95f), BorderColor::all(white)));
  std::vector<std::uint32_t> sections;
  for (int i = 0; i < 3; ++i) {
    Node s;
    s.width = Val::Percent(100);
    s.height = Val::Percent(85);
    s.margin = UiRect{Val::Px(0), Val::Px(0), Val::Auto(), Val::Auto()};
    s.border = UiRect::px(2, 2, 0, 0);
    s.align_content = AlignContent::Center;
    sections.push_back(add(s, b, boxed(std::nullopt, BorderColor::all(white))));
  }
  Node box;
  box.margin = UiRect::all(Val::Auto());
  auto container = add(box, sections[1]);
  TextLayoutInfo caption = layout_text(fonts, "Aktueller Fokus: ", TextFont{regular, 13.5f}, scale, std::nullopt);
  TextLayoutInfo value = layout_text(fonts, "[_PRODUKTIVITÄT_]", TextFont{bold, 13.5f}, scale, std::nullopt);
  NodeVisual cv;
  cv.text = &caption;
  cv.text_color = Color::srgb(0.9f, 0.9f, 0.9f);
  auto cap = add(Node{}, container, cv);
  tree[cap].measure = [&](auto, auto, auto) { return caption.size; };
  NodeVisual vv;
  vv.text = &value;
  vv.text_color = Color::srgb(0.0902f, 0.6352f, 0.3843f);
  auto val = add(Node{}, container, vv);
  tree[val].measure = [&](auto, auto, auto) { return value.size; };

  Node slider;
  slider.position_type = PositionType::Absolute;
  slider.left = Val::Px(100);
  slider.top = Val::Px(200);
  slider.width = Val::Px(300);
  slider.height = Val::Px(30);
  auto sl = add(slider, kNoNode);
  Node track;
  track.position_type = PositionType::Absolute;
  track.width = Val::Percent(100);
  track.height = Val::Px(4);
  track.top = Val::Px(13);
  track.border = UiRect::all(Val::Px(1));
  add(track, sl, boxed(Color::srgb(0.3f, 0.3f, 0.3f, 0.8f), BorderColor::all(Color::srgb(0.5f, 0.5f, 0.5f))));
  Node thumb;
  thumb.position_type = PositionType::Absolute;
  thumb.width = Val::Px(20);
  thumb.height = Val::Px(20);
  thumb.top = Val::Px(5);
  thumb.left = Val::Percent(100 * SliderRange{0, 1}.thumb_fraction(0.55f));
  thumb.border = UiRect::all(Val::Px(2));
  add(thumb, sl, boxed(Color::srgb(0.9f, 0.9f, 1.0f), BorderColor::all(Color::srgb(0.7f, 0.7f, 0.8f))));

  UiRenderer renderer;
  const std::uint8_t red_px[4] = {255, 0, 0, 255};
  NodeVisual iv;
  iv.image = ImageVisual{renderer.create_image(1, 1, red_px), Color::linear(1, 1, 1, 0.5f)};
  Node img;
  img.position_type = PositionType::Absolute;
  img.left = Val::Px(600);
  img.top = Val::Px(300);
  img.width = Val::Px(32);
  img.height = Val::Px(32);
  add(img, kNoNode, iv);

  LayoutResult layout;
  compute_layout(tree, {kW, kH}, scale, layout);
  std::vector<UiQuad> quads;
  build_quads(layout, visuals, fonts, atlas, quads);

  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glViewport(0, 0, kW, kH);
  const Color clear = Color::srgb(0.2f, 0.4f, 0.6f);
  glClearColor(clear.r, clear.g, clear.b, 1.0f);
  glEnable(GL_FRAMEBUFFER_SRGB);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_FRAMEBUFFER_SRGB);
  renderer.draw(quads, atlas, {float(kW), float(kH)}, true);
  EXPECT_LE(renderer.last_draw_calls(), 2u);  // solids and glyphs batch together; the image joins a run
  std::vector<std::uint8_t> px(std::size_t(kW) * kH * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  auto at = [&](int x, int y) { return &px[(std::size_t(kH - 1 - y) * kW + std::size_t(x)) * 4]; };

  // Keep a copy of the screen for people.
  std::vector<std::uint8_t> flipped(px.size());
  for (int y = 0; y < kH; ++y) std::copy_n(at(0, y), kW * 4, &flipped[std::size_t(y) * kW * 4]);
  stbi_write_png("ui_sample_screen.png", kW, kH, 4, flipped.data(), kW * 4);

  // Bar at x 128..1152, y 10..58: white border, nearly opaque black inside, clear colour outside.
  const ComputedNode& bn = layout.computed[b];
  ASSERT_FLOAT_EQ(bn.position.x, 128);
  auto near = [](const std::uint8_t* p, std::uint8_t r, std::uint8_t g, std::uint8_t bl) {
    return std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - bl) <= 2;
  };
  EXPECT_TRUE(near(at(129, 11), 255, 255, 255));
  EXPECT_TRUE(near(at(1150, 56), 255, 255, 255));
  EXPECT_TRUE(near(at(133, 15), encode(clear.r * 0.05f), encode(clear.g * 0.05f), encode(clear.b * 0.05f)));
  EXPECT_TRUE(near(at(20, 300), encode(clear.r), encode(clear.g), encode(clear.b)));
  // Section borders are 2 px wide, white, at each section's left edge.
  const ComputedNode& s1 = layout.computed[sections[1]];
  EXPECT_TRUE(near(at(int(s1.position.x) + 1, int(s1.center().y)), 255, 255, 255));

  // The value text is green and lies inside its node; the caption is light grey.
  const ComputedNode& vn = layout.computed[val];
  int green = 0, outside = 0;
  for (int y = int(vn.position.y); y < int(vn.position.y + vn.size.y); ++y)
    for (int x = int(vn.position.x); x < int(vn.position.x + vn.size.x); ++x) {
      const auto* p = at(x, y);
      if (p[1] > 100 && p[1] > p[0] + 40) ++green;
    }
  for (int y = 60; y < 190; ++y)
    for (int x = 0; x < kW; ++x) outside += at(x, y)[1] != encode(clear.g);
  EXPECT_GT(green, 40);
  EXPECT_EQ(outside, 0);
  const ComputedNode& cn = layout.computed[cap];
  int grey = 0;
  for (int y = int(cn.position.y); y < int(cn.position.y + cn.size.y); ++y)
    for (int x = int(cn.position.x); x < int(cn.position.x + cn.size.x); ++x)
      grey += at(x, y)[0] > 150 && std::abs(at(x, y)[0] - at(x, y)[1]) < 8;
  EXPECT_GT(grey, 40);

  // Thumb at 55 % of the track: 100 + 0.55 * 300 = 265, its face sRGB (0.9, 0.9, 1.0).
  EXPECT_TRUE(near(at(265 + 10, 200 + 15), 230, 230, 255));
  EXPECT_TRUE(near(at(265 + 0, 200 + 15), encode(srgb_to_linear(0.7f)), encode(srgb_to_linear(0.7f)),
                   encode(srgb_to_linear(0.8f))));
  // Half-transparent red image over the clear colour (blended in linear space).
  EXPECT_TRUE(near(at(616, 316), encode(0.5f + clear.r * 0.5f), encode(clear.g * 0.5f), encode(clear.b * 0.5f)));
}

}  // namespace
}  // namespace tw::ui

namespace tw::ui {
namespace {

// The same path the game takes: entities, the layout system, and render_ui through the UI camera.
TEST_F(Screenshot, EcsScreenThroughTheUiCamera) {
  using namespace std::chrono_literals;
  app::App app;
  app.add_plugins(app::MinimalPlugins{}, UiPlugin{});
  auto& w = app.world();
  w.resource_mut<UiViewport>().size = {float(kW), float(kH)};
  w.resource_mut<UiFonts>().library->load_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  Node panel;
  panel.width = Val::Px(200);
  panel.height = Val::Px(100);
  panel.margin = UiRect::all(Val::Auto());
  panel.padding = UiRect::all(Val::Px(10));
  panel.border = UiRect::all(Val::Px(2));
  panel.align_self = AlignSelf::Center;
  const auto p =
      w.spawn(panel, BackgroundColor{Color::srgb(0.1f, 0.1f, 0.1f, 0.9f)}, BorderColor::all(Color::white())).id();
  w.spawn(Node{}, Text{"Einstellungen – 100 %"}, TextFont{FontHandle{0}, 16.0f}, TextColor{Color::white()},
          ecs::ChildOf{p});
  UiRenderer renderer;
  auto draw = [&] {
    app.update(16ms);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, kW, kH);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    render_ui(w, renderer, true);
    std::vector<std::uint8_t> px(std::size_t(kW) * kH * 4);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  };
  auto count_lit = [&](const std::vector<std::uint8_t>& px) {
    int n = 0;
    for (std::size_t i = 0; i < px.size(); i += 4) n += px[i] > 0;
    return n;
  };
  // Without a UI camera nothing is drawn.
  EXPECT_EQ(count_lit(draw()), 0);
  w.spawn(UiCamera{});
  const auto px = draw();
  // The panel is centred: 540..740 x 310..410; its centre row holds text, its corners background.
  auto at = [&](int x, int y) { return &px[(std::size_t(kH - 1 - y) * kW + std::size_t(x)) * 4]; };
  const ComputedNode* cn = w.get<ComputedNode>(p);
  ASSERT_TRUE(cn);
  EXPECT_FLOAT_EQ(cn->position.x, 540);
  EXPECT_FLOAT_EQ(cn->position.y, 310);
  EXPECT_EQ(at(540, 310)[0], 255);  // white border corner
  const std::uint8_t bg = encode(srgb_to_linear(0.1f) * 0.9f);
  EXPECT_NEAR(at(560, 400)[0], bg, 2);
  int bright = 0;
  for (int y = 320; y < 345; ++y)
    for (int x = 550; x < 730; ++x) bright += at(x, y)[0] > 200;
  EXPECT_GT(bright, 60);
  EXPECT_EQ(at(100, 100)[0], 0);
}

}  // namespace
}  // namespace tw::ui

namespace tw::ui {
namespace {

// A UI app drawn through render_ui into the test's framebuffer, with an asset server for images.
class ScreenApp : public Screenshot {
 protected:
  void SetUp() override {
    Screenshot::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    app.add_plugins(app::MinimalPlugins{}, UiPlugin{});
    w().resource_mut<UiViewport>().size = {float(kW), float(kH)};
    w().insert_resource(server);
    w().spawn(UiCamera{});
    renderer = std::make_unique<UiRenderer>();
  }
  void TearDown() override {
    renderer.reset();
    Screenshot::TearDown();
  }
  ecs::World& w() { return app.world(); }
  // One frame: update, clear to black, draw the UI; the pixels, rows top first.
  std::vector<std::uint8_t> frame(const char* png = nullptr) {
    using namespace std::chrono_literals;
    app.update(16ms);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, kW, kH);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    render_ui(w(), *renderer, true);
    std::vector<std::uint8_t> px(std::size_t(kW) * kH * 4), flipped(px.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    for (int y = 0; y < kH; ++y)
      std::copy_n(&px[std::size_t(kH - 1 - y) * kW * 4], kW * 4, &flipped[std::size_t(y) * kW * 4]);
    if (png) stbi_write_png(png, kW, kH, 4, flipped.data(), kW * 4);
    return flipped;
  }
  static const std::uint8_t* at(const std::vector<std::uint8_t>& px, int x, int y) {
    return &px[(std::size_t(y) * kW + std::size_t(x)) * 4];
  }
  static bool rgb(const std::uint8_t* p, int r, int g, int b) {
    return std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2;
  }
  Entity panel(Node n, Color c) { return w().spawn(n, BackgroundColor{c}).id(); }

  app::App app;
  asset::AssetServer server{std::make_shared<asset::EmbeddedAssetReader>(), 1};
  std::unique_ptr<UiRenderer> renderer;
};

Node absolute_box(float width, float height) {
  Node n;
  n.position_type = PositionType::Absolute;
  n.width = Val::Px(width);
  n.height = Val::Px(height);
  return n;
}

TEST_F(ScreenApp, IconFromAnAssetHandleIsMipmappedAndFreedWhenUnused) {
  // 128 px: the left half one-texel black and white columns, the right half red.
  asset::Image img;
  img.width = img.height = 128;
  img.data.resize(128 * 128 * 4);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      std::uint8_t* p = &img.data[std::size_t(y * 128 + x) * 4];
      const bool red = x >= 64, white = x % 2 == 0;
      p[0] = red || white ? 255 : 0;
      p[1] = p[2] = !red && white ? 255 : 0;
      p[3] = 255;
    }
  const auto handle = server.add(std::move(img));
  Node small = absolute_box(37, 0);  // an odd 128:37 minification; the height follows the aspect ratio
  small.height = Val::Auto();
  small.left = small.top = Val::Px(100);
  const Entity icon = w().spawn(small, ImageNode{handle}).id();
  Node natural;
  natural.position_type = PositionType::Absolute;
  natural.left = Val::Px(300);
  natural.top = Val::Px(100);
  const Entity big = w().spawn(natural, ImageNode{handle}).id();
  const auto px = frame("ui_icon_from_asset.png");
  EXPECT_EQ(w().get<ComputedNode>(icon)->size, (Vec2{37, 37}));
  EXPECT_EQ(w().get<ComputedNode>(big)->size, (Vec2{128, 128}));
  EXPECT_EQ(renderer->asset_image_count(), 1u);  // one texture for both nodes
  // With mipmaps the columns average out to an even grey; sampled from the full image they would alias
  // into bright and dark bands.
  int lo = 255, hi = 0;
  for (int y = 104; y < 133; ++y)
    for (int x = 102; x < 114; ++x) {
      lo = std::min<int>(lo, at(px, x, y)[0]);
      hi = std::max<int>(hi, at(px, x, y)[0]);
      EXPECT_NEAR(at(px, x, y)[0], at(px, x, y)[1], 3) << x << "," << y;  // grey, not tinted
    }
  EXPECT_LE(hi - lo, 16);
  EXPECT_GT(lo, 60);
  EXPECT_TRUE(rgb(at(px, 130, 118), 255, 0, 0));
  EXPECT_TRUE(rgb(at(px, 400, 150), 255, 0, 0));  // the natural-size copy
  EXPECT_EQ(at(px, 90, 90)[0], 0);
  // No node shows it any more: the texture goes.
  w().despawn(icon);
  w().despawn(big);
  const auto after = frame();
  EXPECT_EQ(renderer->asset_image_count(), 0u);
  EXPECT_EQ(at(after, 130, 118)[0], 0);
}

TEST_F(ScreenApp, CentredAbsolutePanelsAreCentred) {
  // The settings root: absolute, auto margins on all sides.
  Node settings = absolute_box(400, 300);
  settings.margin = UiRect::all(Val::Auto());
  panel(settings, Color::srgb(0.1f, 0.1f, 0.1f));
  // A screen root placed by align-self centre: vertically centred in the window's row.
  Node side = absolute_box(100, 200);
  side.align_self = AlignSelf::Center;
  panel(side, Color::srgb(0, 0, 1));
  const auto px = frame("ui_centred_panel.png");
  const int g = encode(srgb_to_linear(0.1f));
  EXPECT_TRUE(rgb(at(px, 440, 210), g, g, g));
  EXPECT_TRUE(rgb(at(px, 839, 509), g, g, g));
  EXPECT_TRUE(rgb(at(px, 439, 360), 0, 0, 0));
  EXPECT_TRUE(rgb(at(px, 840, 360), 0, 0, 0));
  EXPECT_TRUE(rgb(at(px, 640, 209), 0, 0, 0));
  EXPECT_TRUE(rgb(at(px, 640, 510), 0, 0, 0));
  EXPECT_TRUE(rgb(at(px, 0, 260), 0, 0, 255));
  EXPECT_TRUE(rgb(at(px, 99, 459), 0, 0, 255));
  EXPECT_TRUE(rgb(at(px, 50, 259), 0, 0, 0));
  EXPECT_TRUE(rgb(at(px, 50, 460), 0, 0, 0));
}

TEST_F(ScreenApp, RootWithZ1000CoversRootsSpawnedAfterIt) {
  Node full = absolute_box(0, 0);
  full.width = Val::Percent(100);
  full.height = Val::Percent(100);
  const Entity loading = panel(full, Color::srgb(1, 0, 0));
  w().insert(loading, ZIndex{1000});
  Node menu = absolute_box(200, 200);
  menu.margin = UiRect::all(Val::Auto());
  panel(menu, Color::srgb(0, 0, 1));
  const Entity background = panel(full, Color::srgb(0, 1, 0));  // spawned last, drawn first
  w().insert(background, ZIndex{-1});
  auto px = frame("ui_root_z1000.png");
  EXPECT_TRUE(rgb(at(px, 640, 360), 255, 0, 0));
  EXPECT_TRUE(rgb(at(px, 5, 5), 255, 0, 0));
  w().despawn(loading);
  px = frame();
  EXPECT_TRUE(rgb(at(px, 640, 360), 0, 0, 255));
  EXPECT_TRUE(rgb(at(px, 5, 5), 0, 255, 0));
}

TEST_F(ScreenApp, TextAtScale2AfterScale1ShowsEveryGlyph) {
  const char* sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(sans)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  UiFonts& fonts = w().resource_mut<UiFonts>();
  fonts.library->load_file(sans);
  fonts.atlas = std::make_shared<GlyphAtlas>(128, 512);  // small pages, so the switch needs more than one
  Node column;
  column.flex_direction = FlexDirection::Column;
  column.padding = UiRect::all(Val::Px(8));
  const Entity root = w().spawn(column).id();
  const char* lines[] = {"ABCDEFGHIJKLMNOPQRSTUVWXYZ ÄÖÜ", "abcdefghijklmnopqrstuvwxyz äöüß",
                         "0123456789 – „Anführung“ … 100 %"};
  for (float size : {14.0f, 22.0f, 30.0f})
    for (const char* l : lines)
      w().spawn(Text{l}, TextFont{FontHandle{0}, size}, TextColor{Color::white()}, ecs::ChildOf{root});
  // Every glyph with ink has a quad, and its rectangle on screen has lit pixels.
  std::size_t held = 0;  // glyphs in the atlas right after a frame
  auto check = [&](const char* png) {
    const auto px = frame(png);
    held = w().resource<UiFonts>().atlas->glyph_count();
    std::size_t inked = 0;
    GlyphAtlas probe(4096, 4096);
    for (const ComputedText& ct : w().query<const ComputedText&>())
      for (const PositionedGlyph& g : ct.layout.glyphs) {
        auto ag = probe.get(*w().resource<UiFonts>().library, g.font, g.glyph, g.size_px);
        ASSERT_TRUE(ag);
        inked += ag->w > 0 && ag->h > 0;
      }
    std::vector<UiQuad> quads;
    collect_ui_quads(w(), quads);
    std::size_t glyph_quads = 0, dark = 0;
    for (const UiQuad& q : quads) {
      if (q.kind != QuadKind::Glyph) continue;
      ++glyph_quads;
      int lit = 0;
      for (int y = int(q.min.y); y < int(q.max.y) && y < kH; ++y)
        for (int x = int(q.min.x); x < int(q.max.x) && x < kW; ++x) lit += at(px, x, y)[0] > 64;
      dark += lit == 0;
    }
    EXPECT_EQ(glyph_quads, inked);
    EXPECT_EQ(dark, 0u);
    EXPECT_GT(inked, 200u);
  };
  check("ui_text_scale1.png");
  w().insert_resource(UiScale{2.0f});
  check("ui_text_scale2.png");
  const std::size_t at_switch = held;  // both scales' glyphs
  check(nullptr);                      // the frame after the switch evicted what only scale 1.0 used
  EXPECT_LT(held, at_switch);
  check(nullptr);
}

}  // namespace
}  // namespace tw::ui
