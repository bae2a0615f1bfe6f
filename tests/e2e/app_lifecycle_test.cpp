// The real executable under a virtual X server: an orderly exit leaves "Exiting cleanly" as the last log line;
// a killed run makes the next start hold the crash report.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string last_line(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  auto nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& out = "/dev/null") {
  pid_t pid = ::fork();
  if (pid == 0) {
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int devnull = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

// Waits for the process to end (bounded); true when it ended.
bool wait_exit(pid_t pid, std::chrono::milliseconds limit, int* status = nullptr) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int st = 0;
    if (::waitpid(pid, &st, WNOHANG) == pid) {
      if (status) *status = st;
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// The game's top-level window on an X display, found by its title.
class XClient {
 public:
  explicit XClient(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {}
  ~XClient() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }
  std::optional<Window> find(const std::string& title) { return find_below(DefaultRootWindow(dpy_), title); }
  // Pixel at (x, y) of the window as 8-bit RGB; none when it cannot be read.
  std::optional<std::array<int, 3>> pixel(Window w, int x, int y) {
    XImage* img = XGetImage(dpy_, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return std::nullopt;
    const unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return std::array<int, 3>{int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
  }
  // The whole window as 8-bit RGB rows, top first; empty when it cannot be read.
  std::vector<std::array<std::uint8_t, 3>> capture(Window w, int width, int height) {
    std::vector<std::array<std::uint8_t, 3>> out;
    XImage* img = XGetImage(dpy_, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!img) return out;
    out.reserve(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const unsigned long p = XGetPixel(img, x, y);
        out.push_back({std::uint8_t((p >> 16) & 0xff), std::uint8_t((p >> 8) & 0xff), std::uint8_t(p & 0xff)});
      }
    XDestroyImage(img);
    return out;
  }
  std::optional<std::pair<int, int>> size(Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, w, &a)) return std::nullopt;
    return std::pair<int, int>{a.width, a.height};
  }
  // What a window manager sends when the user closes the window.
  void request_close(Window w) {
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", True);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &ev);
    XFlush(dpy_);
  }

 private:
  std::optional<Window> find_below(Window w, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(dpy_, w, &name) && name) {
      const bool match = title == name;
      XFree(name);
      if (match) return w;
    }
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, w, &root, &parent, &kids, &n)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < n && !found; ++i) found = find_below(kids[i], title);
    if (kids) XFree(kids);
    return found;
  }
  Display* dpy_;
};

using json = nlohmann::ordered_json;

constexpr std::uint16_t kPort = 15702;
constexpr const char* kPowerConsumer = "tarnwright::core_game::power::components::PowerConsumer";
constexpr const char* kBuilding = "tarnwright::core_game::building_management::components::Building";
constexpr const char* kTier1CoreCrafters = "tarnwright::core_game::building_management::components::Tier1CoreCrafters";
constexpr const char* kMekframe = "tarnwright::core_game::mekframes::Mekframe";
constexpr const char* kMekframeInventory = "tarnwright::core_game::mekframes::MekframeInventory";

struct HttpReply {
  int status = 0;
  std::string body;
};

// One POST over a plain socket, so the test chooses the Host header itself.
std::optional<HttpReply> post(const std::string& host_header, const std::string& body) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  const std::string rq =
      "POST / HTTP/1.1\r\nHost: " + host_header +
      "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + body;
  ::send(fd, rq.data(), rq.size(), MSG_NOSIGNAL);
  std::string raw;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, std::size_t(n));
  ::close(fd);
  HttpReply r;
  if (raw.rfind("HTTP/1.1 ", 0) != 0) return std::nullopt;
  r.status = std::atoi(raw.c_str() + 9);
  const auto split = raw.find("\r\n\r\n");
  if (split != std::string::npos) r.body = raw.substr(split + 4);
  return r;
}

// A loading frame of the software-rendered game can outlast the link's wait for the main thread; that answer
// ("did not answer in time", -32000) is asked again for up to a minute.
json rpc(const std::string& method, json params) {
  const json rq{{"jsonrpc", "2.0"}, {"method", method}, {"id", 1}, {"params", std::move(params)}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    auto r = post("127.0.0.1:" + std::to_string(kPort), rq.dump());
    if (!r || r->status != 200) return json();
    json answer = json::parse(r->body, nullptr, false);
    const bool busy = answer.contains("error") && answer["error"].value("code", 0) == -32000;
    if (!busy || std::chrono::steady_clock::now() > deadline) return answer;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

class GameExecutable : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
    home_ = fs::temp_directory_path() / ("tw_e2e_" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_);
    display_ = ":" + std::to_string(150 + ::getpid() % 700);
    xvfb_ = spawn({"Xvfb", display_, "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {});
    // The server is up once its socket exists.
    std::string sock = "/tmp/.X11-unix/X" + display_.substr(1);
    for (int i = 0; i < 250 && !fs::exists(sock); ++i) std::this_thread::sleep_for(20ms);
    if (!fs::exists(sock)) GTEST_SKIP() << "Xvfb did not start";
  }
  void TearDown() override {
    if (game_ > 0) {
      ::kill(game_, SIGKILL);
      wait_exit(game_, 5s);
    }
    if (xvfb_ > 0) {
      ::kill(xvfb_, SIGTERM);
      wait_exit(xvfb_, 5s);
    }
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  fs::path log_path() const { return home_ / "tarnwright" / "logs" / "tarnwright.log"; }
  fs::path console_path() const { return home_ / "console.txt"; }
  // Starts the game and waits until its window is open (bounded).
  bool start_game(std::vector<std::string> args = {}, std::vector<std::string> extra_env = {}) {
    fs::remove(console_path());
    std::vector<std::string> argv{TW_GAME_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env{"DISPLAY=" + display_, "XDG_DATA_HOME=" + home_.string(), "HOME=" + home_.string(),
                                 "TARNWRIGHT_NO_MESSAGE_BOX=1", "SDL_AUDIODRIVER=dummy"};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    game_ = spawn(argv, env, console_path());
    // The console shows each line at once; the file gets it through the background writer.
    for (int i = 0; i < 600; ++i) {
      if (slurp(console_path()).find("Window opened") != std::string::npos) return true;
      int st;
      if (::waitpid(game_, &st, WNOHANG) == game_) {
        game_ = -1;
        return false;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // Waits (bounded) until the console shows `text`; false when the game ended or time ran out first.
  bool wait_for(const std::string& text, std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (slurp(console_path()).find(text) != std::string::npos) return true;
      int st;
      if (game_ > 0 && ::waitpid(game_, &st, WNOHANG) == game_) {
        game_ = -1;
        return slurp(console_path()).find(text) != std::string::npos;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // Stage two ends in Global or, while activities are outstanding, reports them after ten seconds of game time;
  // a software-rendered frame of the terrain is slow, so that takes a while. A report of waiting is a failure.
  bool wait_for_global() {
    for (auto end = std::chrono::steady_clock::now() + 180s; std::chrono::steady_clock::now() < end;) {
      if (wait_for("Entered game mode Global", 2s)) return true;
      if (slurp(console_path()).find("Stage two is still waiting for activities") != std::string::npos) break;
    }
    ADD_FAILURE() << "the game did not reach Global:\n" << slurp(console_path());
    return false;
  }
  // Closes the window the way a window manager does and waits for the process to end.
  bool close_window() {
    XClient x(display_);
    if (!x.ok()) return false;
    auto win = x.find("Tarnwright");
    if (!win) return false;
    x.request_close(*win);
    int st = 0;
    const bool ended = wait_exit(game_, 30s, &st);
    if (ended) game_ = -1;
    return ended && WIFEXITED(st);
  }
  // An orderly stop: the same exit request the menu's Exit button writes.
  bool stop_game(int sig) {
    ::kill(game_, sig);
    bool ended = wait_exit(game_, 30s);
    game_ = -1;
    return ended;
  }

  fs::path home_;
  std::string display_;
  pid_t xvfb_ = -1;
  pid_t game_ = -1;
};

}  // namespace

TEST_F(GameExecutable, OrderlyExitEndsTheLogWithTheMarker) {
  ASSERT_TRUE(start_game()) << slurp(console_path());
  ASSERT_TRUE(stop_game(SIGTERM));
  std::string log = slurp(log_path());
  EXPECT_NE(last_line(log).find("Exiting cleanly"), std::string::npos) << log;
  EXPECT_EQ(log.find("crash report pending"), std::string::npos);
}

TEST_F(GameExecutable, KilledRunIsReportedAtTheNextStart) {
  ASSERT_TRUE(start_game());
  ASSERT_TRUE(stop_game(SIGKILL));
  std::string killed = slurp(log_path());
  ASSERT_EQ(killed.find("Exiting cleanly"), std::string::npos);
  // Lines reach the file as they are written, so a killed run's log still holds them.
  EXPECT_NE(killed.find("Window opened"), std::string::npos) << killed;

  ASSERT_TRUE(start_game());
  std::string second = slurp(console_path());
  EXPECT_NE(second.find("Previous session did not exit cleanly; crash report pending"), std::string::npos) << second;
  EXPECT_EQ(second.find("Exiting cleanly"), std::string::npos) << "the new run's log starts empty";
  ASSERT_TRUE(stop_game(SIGTERM));

  // That run ended cleanly, so the one after it has nothing to report.
  ASSERT_TRUE(start_game());
  EXPECT_EQ(slurp(console_path()).find("crash report pending"), std::string::npos);
  ASSERT_TRUE(stop_game(SIGTERM));
}

TEST_F(GameExecutable, MenuUiIsDrawnAndClosingTheWindowExitsCleanly) {
  ASSERT_TRUE(start_game()) << slurp(console_path());
  ASSERT_TRUE(wait_for("Entered menu state Main")) << slurp(console_path());
  XClient x(display_);
  ASSERT_TRUE(x.ok());
  auto win = x.find("Tarnwright");
  ASSERT_TRUE(win) << "no window titled Tarnwright";
  auto size = x.size(*win);
  ASSERT_TRUE(size);
  // The main menu's 800 x 600 panel is centred; New Game, its first button, has the focus and shows the
  // focused grey (sRGB 0.25: 64) inside its border, left of its label.
  bool focused = false;
  std::array<int, 3> seen{};
  for (int i = 0; i < 100 && !focused; ++i) {
    if (auto p = x.pixel(*win, size->first / 2 - 380, size->second / 2 - 275)) {
      seen = *p;
      focused = std::abs(seen[0] - 64) <= 3 && std::abs(seen[1] - 64) <= 3 && std::abs(seen[2] - 64) <= 3;
    }
    if (!focused) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(focused) << "New Game pixel " << seen[0] << "," << seen[1] << "," << seen[2];

  ASSERT_TRUE(close_window()) << slurp(console_path());
  const std::string log = slurp(log_path());
  EXPECT_NE(last_line(log).find("Exiting cleanly"), std::string::npos) << log;
}

// Seconds of the day of the first console line holding `text` (the log's "…T04:40:55.252677Z" stamp).
std::optional<double> stamp_of(const std::string& console, const std::string& text) {
  const auto at = console.find(text);
  if (at == std::string::npos) return std::nullopt;
  const auto line = console.rfind('\n', at) + 1;
  const auto t = console.find('T', line);
  if (t == std::string::npos || t > at) return std::nullopt;
  return std::stod(console.substr(t + 1, 2)) * 3600 + std::stod(console.substr(t + 4, 2)) * 60 +
         std::stod(console.substr(t + 7, 9));
}

TEST_F(GameExecutable, SplashShowsTheLogoUntilSettingsFastAssetsAndLocaleAreIn) {
  ASSERT_TRUE(start_game()) << slurp(console_path());
  // The logo: a green disc, 200 px across, in the middle of the window.
  XClient x(display_);
  ASSERT_TRUE(x.ok());
  // The title is set with the settings, in the first frame.
  auto win = x.find("Tarnwright");
  for (int i = 0; i < 100 && !win; ++i) {
    std::this_thread::sleep_for(20ms);
    win = x.find("Tarnwright");
  }
  ASSERT_TRUE(win);
  bool logo = false;
  std::array<int, 3> seen{};
  for (int i = 0; i < 200 && !logo && slurp(console_path()).find("Splash finished") == std::string::npos; ++i) {
    if (auto size = x.size(*win))
      if (auto p = x.pixel(*win, size->first / 2 - 60, size->second / 2)) {
        seen = *p;
        logo = seen[1] > seen[0] + 30 && seen[1] > seen[2] + 30;
      }
    if (!logo) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(logo) << "pixel left of the centre " << seen[0] << "," << seen[1] << "," << seen[2];
  ASSERT_TRUE(wait_for("Entered game state Menu")) << slurp(console_path());
  const std::string console = slurp(console_path());
  const auto shown = stamp_of(console, "Splash screen shown");
  const auto settings = stamp_of(console, "Settings read; primary window set up from them");
  const auto fast = stamp_of(console, "Fast asset set loaded");
  const auto locale = stamp_of(console, "Locale texts in");
  const auto done = stamp_of(console, "Splash finished: settings, fast asset set and locale texts are in");
  const auto menu = stamp_of(console, "Entered game state Menu");
  ASSERT_TRUE(shown && settings && fast && locale && done && menu) << console;
  EXPECT_LE(*settings, *locale) << console;
  EXPECT_LE(*fast, *done) << console;
  // A second of frame time from the frame the texts arrived in; the stamps are taken at different points of their
  // frames, and a frame of a sanitizer build on a loaded machine can take a good part of a second.
  EXPECT_GE(*done - *locale, 0.75) << "the logo stays a second after the locale texts";
  EXPECT_GE(*done - *shown, 1.0) << "the logo is up for at least a second";
  EXPECT_LE(*done, *menu) << console;
  ASSERT_TRUE(stop_game(SIGTERM));
}

TEST_F(GameExecutable, WalksFromSplashToTheGlobalView) {
  ASSERT_TRUE(start_game({"--start-game"})) << slurp(console_path());
  ASSERT_TRUE(wait_for("Entered game state Menu")) << slurp(console_path());
  ASSERT_TRUE(wait_for("Entered game state Game")) << slurp(console_path());
  ASSERT_TRUE(wait_for("Entered game mode Loading")) << slurp(console_path());
  ASSERT_TRUE(wait_for_global());
  ASSERT_TRUE(close_window()) << slurp(console_path());
  const std::string log = slurp(log_path());
  EXPECT_NE(last_line(log).find("Exiting cleanly"), std::string::npos) << log;
}

// From a new game: the tier-1 core crafts a mekframe (the craft started through the editor link, as the core's
// panel would), the player claims it with the enter key, turns towards the iron site (262, 1, 217) with the mouse,
// walks up to its marker and mines it by hand with the left mouse button. The first-person view is saved.
TEST_F(GameExecutable, PilotsAMekframeAndMinesOreByHand) {
  if (::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  ASSERT_TRUE(start_game({"--start-game"}, {"TARNWRIGHT_EDITOR_LINK=1"})) << slurp(console_path());
  if (wait_for("Editor link could not listen", 5s)) GTEST_SKIP() << "port 15702 is taken by another program";
  ASSERT_TRUE(wait_for_global());
  auto xdo = [&](const std::string& args) {
    return ::system(("DISPLAY=" + display_ + " xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
  };
  ASSERT_TRUE(xdo("search --name Tarnwright windowfocus --sync"));
  // The opening dialogue holds every input back; the skip key runs through its lines.
  bool opened = false;
  for (int i = 0; i < 40 && !opened; ++i) {
    ASSERT_TRUE(xdo("key Return"));
    opened = wait_for("NetworkedTutorialState from Start to FirstLookAround", 2s);
  }
  ASSERT_TRUE(opened) << slurp(console_path());

  // The server's own crafting session at the core, waiting for its inputs (which the new core holds).
  json core = rpc("components.query", {{"components", {kTier1CoreCrafters}}})["result"];
  ASSERT_TRUE(core.is_array() && core.size() == 1) << core.dump();
  const json session{{"recipe_id", "handcraft_mekframe"},
                     {"cycle_duration_secs", 0.0},
                     {"elapsed_secs", 0.0},
                     {"consumed_inputs", json::array()}};
  json crafting = rpc("components.insert",
                      {{"entity", core[0]["entity"]},
                       {"components", {{kTier1CoreCrafters, {{"sessions", {{"18446744073709551615", session}}}}}}}});
  ASSERT_TRUE(crafting.contains("result")) << crafting.dump();
  json mekframes;
  for (auto end = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < end;) {
    mekframes = rpc("components.query", {{"components", {kMekframe}}})["result"];
    if (mekframes.is_array() && !mekframes.empty()) break;
    std::this_thread::sleep_for(500ms);
  }
  ASSERT_TRUE(mekframes.is_array() && !mekframes.empty()) << "no mekframe was crafted\n" << slurp(console_path());
  EXPECT_EQ(mekframes[0]["components"][kMekframe]["name"], "Hand 0");

  ASSERT_TRUE(xdo("key e"));
  ASSERT_TRUE(wait_for("Server claimed mekframe id=0", 30s)) << slurp(console_path());
  ASSERT_TRUE(wait_for("Activated mekframe camera", 30s)) << slurp(console_path());
  std::this_thread::sleep_for(2s);
  // Heading 0 looks along +z; the iron site (262, 1, 217) lies at atan2(4, -41) = 3.0443 rad from the spawn point
  // (258, 4, 258), 1522 pixels of mouse to the left at the default sensitivity. That line passes the core by.
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(xdo("mousemove_relative -- -138 0"));
  ASSERT_TRUE(xdo("mousemove_relative -- -4 0"));
  std::this_thread::sleep_for(1s);

  // Short walks towards the marker, a click after each, until the task starts. A step is held long enough to
  // span several frames of a slow sanitizer build (a press and release within one frame moves nothing), and short
  // enough (at most 4.4 m at full speed) not to stride over the 6 m of path within mining range.
  bool mining = false;
  for (int step = 0; step < 90 && !mining; ++step) {
    ASSERT_TRUE(xdo("keydown w"));
    std::this_thread::sleep_for(1200ms);
    ASSERT_TRUE(xdo("keyup w"));
    std::this_thread::sleep_for(400ms);
    ASSERT_TRUE(xdo("click 1"));
    mining = wait_for("Server started mining iron_ore at (262, 1, 217)", 2s);
  }
  ASSERT_TRUE(mining) << slurp(console_path());

  // One iron ore every 1.875 s of game time lands in the mekframe's inventory.
  bool mined = false;
  for (auto end = std::chrono::steady_clock::now() + 60s; !mined && std::chrono::steady_clock::now() < end;) {
    json inv = rpc("components.get", {{"entity", mekframes[0]["entity"]}, {"components", {kMekframeInventory}}});
    mined = inv.dump().find("iron_ore") != std::string::npos;
    if (!mined) std::this_thread::sleep_for(500ms);
  }
  EXPECT_TRUE(mined) << slurp(console_path());

  XClient x(display_);
  ASSERT_TRUE(x.ok());
  auto win = x.find("Tarnwright");
  ASSERT_TRUE(win);
  auto size = x.size(*win);
  ASSERT_TRUE(size);
  const auto pixels = x.capture(*win, size->first, size->second);
  ASSERT_EQ(pixels.size(), std::size_t(size->first) * std::size_t(size->second));
  const fs::path shot = fs::temp_directory_path() / "tarnwright_mekframe_view.ppm";
  {
    std::ofstream out(shot, std::ios::binary);
    out << "P6\n" << size->first << " " << size->second << "\n255\n";
    for (const auto& p : pixels) out.write(reinterpret_cast<const char*>(p.data()), 3);
  }
  // A drawn world, not a cleared screen: many distinct colours.
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i < pixels.size(); i += 97)
    colours.insert(std::uint32_t(pixels[i][0]) << 16 | std::uint32_t(pixels[i][1]) << 8 | pixels[i][2]);
  EXPECT_GT(colours.size(), 200u) << "the view saved at " << shot << " looks empty";

  ASSERT_TRUE(close_window()) << slurp(console_path());
}

TEST_F(GameExecutable, EditorLinkReadsAndChangesComponentsByTypePath) {
  ASSERT_TRUE(start_game({"--start-game"}, {"TARNWRIGHT_EDITOR_LINK=1"})) << slurp(console_path());
  if (wait_for("Editor link could not listen", 5s)) GTEST_SKIP() << "port 15702 is taken by another program";
  ASSERT_TRUE(wait_for("Editor link listening on http://127.0.0.1:15702")) << slurp(console_path());
  ASSERT_TRUE(wait_for("Entered game mode Loading")) << slurp(console_path());

  // A request addressed to another host is refused before it reaches the game.
  const json list_rq{{"jsonrpc", "2.0"}, {"method", "entities.list"}, {"id", 1}};
  auto foreign = post("evil.example:15702", list_rq.dump());
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403);
  EXPECT_EQ(foreign->body.find("\"result\""), std::string::npos);

  json entities = rpc("entities.list", json::array());
  ASSERT_TRUE(entities.contains("result")) << entities.dump();
  EXPECT_FALSE(entities["result"].empty());

  // The first building that spawns (the tier-1 core; the later buildings of a fresh game come from the player).
  json buildings;
  for (int i = 0; i < 600; ++i) {
    buildings = rpc("components.query", {{"components", {kBuilding}}})["result"];
    if (buildings.is_array() && !buildings.empty()) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(buildings.is_array() && !buildings.empty()) << buildings.dump() << slurp(console_path());
  const std::uint64_t building = buildings[0]["entity"].get<std::uint64_t>();

  // A building without a consumer gets one through the link; then it is read, changed and read back.
  json consumers = rpc("components.query", {{"components", {kPowerConsumer}}, {"with", {kBuilding}}})["result"];
  std::uint64_t target = building;
  if (consumers.is_array() && !consumers.empty()) {
    target = consumers[0]["entity"].get<std::uint64_t>();
  } else {
    json ins = rpc("components.insert",
                   {{"entity", building},
                    {"components", {{kPowerConsumer, {{"demand_mw", 10.0}, {"powered", false}, {"drawing", false}}}}}});
    ASSERT_TRUE(ins.contains("result")) << ins.dump();
  }
  json before = rpc("components.get",
                    {{"entity", target}, {"components", {kPowerConsumer}}})["result"]["components"][kPowerConsumer];
  ASSERT_TRUE(before.is_object()) << before.dump();
  std::vector<std::string> keys;
  for (auto it = before.begin(); it != before.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"demand_mw", "powered", "drawing"}));

  json mutated = rpc("components.mutate",
                     {{"entity", target}, {"component", kPowerConsumer}, {"path", "demand_mw"}, {"value", 42.5}});
  ASSERT_TRUE(mutated.contains("result")) << mutated.dump();
  json after = rpc("components.get",
                   {{"entity", target}, {"components", {kPowerConsumer}}})["result"]["components"][kPowerConsumer];
  EXPECT_EQ(after["demand_mw"], 42.5) << after.dump();

  ASSERT_TRUE(stop_game(SIGTERM));
}
