#pragma once
// Pressed / just-pressed / just-released state of a set of buttons, kept per frame.
#include <algorithm>
#include <vector>

namespace tw::input {

template <typename T>
class ButtonInput {
 public:
  void press(T b) {
    if (!contains(pressed_, b)) {
      pressed_.push_back(b);
      just_pressed_.push_back(b);
    }
  }
  void release(T b) {
    if (erase(pressed_, b)) just_released_.push_back(b);
  }
  void release_all() {
    for (const T& b : pressed_) just_released_.push_back(b);
    pressed_.clear();
  }
  bool pressed(T b) const { return contains(pressed_, b); }
  bool any_pressed(std::initializer_list<T> bs) const {
    return std::any_of(bs.begin(), bs.end(), [&](const T& b) { return pressed(b); });
  }
  bool just_pressed(T b) const { return contains(just_pressed_, b); }
  bool just_released(T b) const { return contains(just_released_, b); }
  bool any_just_pressed(std::initializer_list<T> bs) const {
    return std::any_of(bs.begin(), bs.end(), [&](const T& b) { return just_pressed(b); });
  }
  // Consumes a just-press so later readers in the same frame do not act on it again.
  bool clear_just_pressed(T b) { return erase(just_pressed_, b); }
  bool clear_just_released(T b) { return erase(just_released_, b); }
  const std::vector<T>& get_pressed() const { return pressed_; }
  const std::vector<T>& get_just_pressed() const { return just_pressed_; }
  const std::vector<T>& get_just_released() const { return just_released_; }
  // Start of a frame: the just-states describe only the previous frame's changes.
  void clear() {
    just_pressed_.clear();
    just_released_.clear();
  }
  void reset_all() {
    pressed_.clear();
    clear();
  }

 private:
  static bool contains(const std::vector<T>& v, const T& b) { return std::find(v.begin(), v.end(), b) != v.end(); }
  static bool erase(std::vector<T>& v, const T& b) {
    auto it = std::find(v.begin(), v.end(), b);
    if (it == v.end()) return false;
    v.erase(it);
    return true;
  }
  std::vector<T> pressed_, just_pressed_, just_released_;
};

}  // namespace tw::input
