/*
 * Declares groups of image, sound and font handles and pairs each handle member with the registry
 * key that fills it. A collection's fields() returns a tuple of KeyField entries; its load() and
 * create() pass the collection type to the shared templates, which walk that tuple and look each
 * key up in the world's DynamicAssets resource. load() gives a flat list of untyped handles,
 * create() a filled collection. A new handle needs both a member and a fields() entry. A new
 * collection also needs explicit instantiations beside the template definitions and a
 * load_collection call in splash_loading_state.
 */
#pragma once
// The splash screen's fast asset set: four collections whose fields are keys of "fast.assets.ron".
#include <string_view>
#include <tuple>
#include <vector>

#include "asset/audio.hpp"
#include "asset/font.hpp"
#include "asset/image.hpp"
#include "asset/loading_state.hpp"
#include "ecs/world.hpp"

namespace tarn {

// State type of the splash loading state, which is constructed with Loading and told to continue
// to Loaded. Loading is the first enumerator, so a value-initialized tracker equals it. There is
// no failure value, because a missing key or a failed build ends the program.
enum class SplashLoadingTracker { Loading, Loaded };

// One row of a collection's key table. It is an aggregate filled with braces in declaration order:
// member pointer first, then key. Each asset kind makes a different KeyField type, which is why
// the tables are tuples walked with std::apply and not arrays.
template <class C, class T>
struct KeyField {
  using type = T;
  // Points to a member of the collection type, not to a handle in a particular object;
  // create_keyed applies it to its local result with out.*(field.member). The asset kind is part
  // of the pointer's type, so pairing a Font member with KeyField<C, Image> does not compile.
  tw::asset::Handle<T> C::*member;
  // Non-owning view. The tables below fill it from string literals, which live as long as the
  // program, so copied rows stay valid. A key taken from a temporary std::string would dangle once
  // fields() returned.
  std::string_view key;
};

// Load step of a keyed collection: the handles of every key's entry, in field order. A key missing from the
// registry stops the program with "Failed to get asset for key '<key>'".
template <class C>
std::vector<tw::asset::UntypedHandle> load_keyed(tw::ecs::World& w);
// Create step: every key's entry built to one handle of the field's kind.
template <class C>
C create_keyed(tw::ecs::World& w);

// The splash loading state: "fast.assets.ron", then the four collections; continues to Loaded.
tw::asset::LoadingState<SplashLoadingTracker> splash_loading_state();

// Holds 32 image handles. It has no constructor, so create_keyed can start from C out{} and then
// assign the members through the table. The declaration order of the members does not affect which
// key fills which one; only the pairs in fields() decide that.
struct SteamDeckAssets {
  tw::asset::Handle<tw::asset::Image> steamdeck_a;
  tw::asset::Handle<tw::asset::Image> steamdeck_b;
  tw::asset::Handle<tw::asset::Image> steamdeck_dots;
  tw::asset::Handle<tw::asset::Image> steamdeck_dpad;
  tw::asset::Handle<tw::asset::Image> steamdeck_dpad_down;
  tw::asset::Handle<tw::asset::Image> steamdeck_dpad_left;
  tw::asset::Handle<tw::asset::Image> steamdeck_dpad_right;
  tw::asset::Handle<tw::asset::Image> steamdeck_dpad_up;
  tw::asset::Handle<tw::asset::Image> steamdeck_gyro;
  tw::asset::Handle<tw::asset::Image> steamdeck_inventory;
  // The numbers run 1, 2, 4, 5 here and again in the r group. There is no l3 or r3 member, so code
  // that forms keys by counting from 1 to 5 would ask for keys this collection does not declare.
  tw::asset::Handle<tw::asset::Image> steamdeck_l1;
  tw::asset::Handle<tw::asset::Image> steamdeck_l2;
  tw::asset::Handle<tw::asset::Image> steamdeck_l4;
  tw::asset::Handle<tw::asset::Image> steamdeck_l5;
  // The stick, its click variant and the track are three independent keys. None falls back to
  // another, so an entry for steamdeck_left_stick does not cover steamdeck_left_stick_click.
  tw::asset::Handle<tw::asset::Image> steamdeck_left_stick;
  tw::asset::Handle<tw::asset::Image> steamdeck_left_stick_click;
  tw::asset::Handle<tw::asset::Image> steamdeck_left_track;
  tw::asset::Handle<tw::asset::Image> steamdeck_menu;
  tw::asset::Handle<tw::asset::Image> steamdeck_minus;
  tw::asset::Handle<tw::asset::Image> steamdeck_plus;
  tw::asset::Handle<tw::asset::Image> steamdeck_power;
  tw::asset::Handle<tw::asset::Image> steamdeck_r1;
  tw::asset::Handle<tw::asset::Image> steamdeck_r2;
  tw::asset::Handle<tw::asset::Image> steamdeck_r4;
  tw::asset::Handle<tw::asset::Image> steamdeck_r5;
  tw::asset::Handle<tw::asset::Image> steamdeck_right_stick;
  tw::asset::Handle<tw::asset::Image> steamdeck_right_stick_click;
  tw::asset::Handle<tw::asset::Image> steamdeck_right_track;
  tw::asset::Handle<tw::asset::Image> steamdeck_square;
  tw::asset::Handle<tw::asset::Image> steamdeck_steam;
  tw::asset::Handle<tw::asset::Image> steamdeck_x;
  tw::asset::Handle<tw::asset::Image> steamdeck_y;

  // Appears in the message create_keyed prints when an entry does not resolve to a single handle,
  // for example "The asset collection SteamDeckAssets expected it to resolve to...". It takes no
  // part in the key lookup, so changing it alters only that text.
  static constexpr std::string_view kName = "SteamDeckAssets";
  // The table is kept by hand. A member without a row here still compiles, but load() skips its
  // asset and create() leaves its handle in the default state, with no error. The return type is
  // deduced, so the body has to stay visible to the code that calls it. Inside a member function
  // body the class counts as complete, so pointers to all its members can be formed.
  static auto fields() {
    using C = SteamDeckAssets;
    // All rows have the same type, so the compiler cannot notice a mix-up: &C::steamdeck_l4 beside
    // "steamdeck_l5" would build and show the wrong image. The string is what gets looked up, so
    // renaming a member leaves the asset file alone, while changing the string requires the same
    // change there.
    return std::tuple{
        KeyField<C, tw::asset::Image>{&C::steamdeck_a, "steamdeck_a"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_b, "steamdeck_b"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_dots, "steamdeck_dots"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_dpad, "steamdeck_dpad"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_dpad_down, "steamdeck_dpad_down"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_dpad_left, "steamdeck_dpad_left"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_dpad_right, "steamdeck_dpad_right"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_dpad_up, "steamdeck_dpad_up"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_gyro, "steamdeck_gyro"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_inventory, "steamdeck_inventory"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_l1, "steamdeck_l1"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_l2, "steamdeck_l2"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_l4, "steamdeck_l4"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_l5, "steamdeck_l5"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_left_stick, "steamdeck_left_stick"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_left_stick_click, "steamdeck_left_stick_click"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_left_track, "steamdeck_left_track"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_menu, "steamdeck_menu"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_minus, "steamdeck_minus"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_plus, "steamdeck_plus"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_power, "steamdeck_power"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_r1, "steamdeck_r1"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_r2, "steamdeck_r2"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_r4, "steamdeck_r4"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_r5, "steamdeck_r5"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_right_stick, "steamdeck_right_stick"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_right_stick_click, "steamdeck_right_stick_click"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_right_track, "steamdeck_right_track"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_square, "steamdeck_square"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_steam, "steamdeck_steam"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_x, "steamdeck_x"},
        KeyField<C, tw::asset::Image>{&C::steamdeck_y, "steamdeck_y"},
    };
  }
  // Looks up 32 keys in table order. The list comes back untyped and carries no key names, so a
  // caller cannot tell from it which handle belongs to which member; create() is the step that
  // makes that link.
  static std::vector<tw::asset::UntypedHandle> load(tw::ecs::World& w) { return load_keyed<SteamDeckAssets>(w); }
  // Returns the collection by value, with every member listed in fields() assigned. A partly
  // filled collection is never returned, since the first entry that is missing, fails to build or
  // is not single stops the program.
  static SteamDeckAssets create(tw::ecs::World& w) { return create_keyed<SteamDeckAssets>(w); }
};

// Holds 22 image handles. The xbox_ prefix does real work: the collections share one DynamicAssets
// registry, and the SteamDeck table also has a, b, x, y, menu and dpad entries. Without the
// prefixes those keys would collide.
struct XboxSeriesAssets {
  tw::asset::Handle<tw::asset::Image> xbox_a;
  tw::asset::Handle<tw::asset::Image> xbox_b;
  // The full and the simple diagram are both required, even if a screen shows only one of them,
  // because the table has no notion of an optional key.
  tw::asset::Handle<tw::asset::Image> xbox_diagram;
  tw::asset::Handle<tw::asset::Image> xbox_diagram_simple;
  tw::asset::Handle<tw::asset::Image> xbox_dpad;
  tw::asset::Handle<tw::asset::Image> xbox_dpad_down;
  tw::asset::Handle<tw::asset::Image> xbox_dpad_left;
  tw::asset::Handle<tw::asset::Image> xbox_dpad_right;
  tw::asset::Handle<tw::asset::Image> xbox_dpad_up;
  tw::asset::Handle<tw::asset::Image> xbox_lb;
  tw::asset::Handle<tw::asset::Image> xbox_lt;
  tw::asset::Handle<tw::asset::Image> xbox_left_stick;
  tw::asset::Handle<tw::asset::Image> xbox_left_stick_click;
  tw::asset::Handle<tw::asset::Image> xbox_menu;
  tw::asset::Handle<tw::asset::Image> xbox_rb;
  tw::asset::Handle<tw::asset::Image> xbox_rt;
  tw::asset::Handle<tw::asset::Image> xbox_right_stick;
  tw::asset::Handle<tw::asset::Image> xbox_right_stick_click;
  tw::asset::Handle<tw::asset::Image> xbox_share;
  tw::asset::Handle<tw::asset::Image> xbox_view;
  tw::asset::Handle<tw::asset::Image> xbox_x;
  tw::asset::Handle<tw::asset::Image> xbox_y;

  // Must stay a static member with this exact name, because create_keyed reads it as C::kName for
  // whatever collection it is given.
  static constexpr std::string_view kName = "XboxSeriesAssets";
  // Row order is the order of lookup and of load()'s result. The rows are expanded with a comma
  // fold, which runs left to right, so xbox_a is handled first and xbox_y last. When several keys
  // are missing, the program stops at the earliest row and names only that one.
  static auto fields() {
    using C = XboxSeriesAssets;
    return std::tuple{
        KeyField<C, tw::asset::Image>{&C::xbox_a, "xbox_a"},
        KeyField<C, tw::asset::Image>{&C::xbox_b, "xbox_b"},
        KeyField<C, tw::asset::Image>{&C::xbox_diagram, "xbox_diagram"},
        KeyField<C, tw::asset::Image>{&C::xbox_diagram_simple, "xbox_diagram_simple"},
        KeyField<C, tw::asset::Image>{&C::xbox_dpad, "xbox_dpad"},
        KeyField<C, tw::asset::Image>{&C::xbox_dpad_down, "xbox_dpad_down"},
        KeyField<C, tw::asset::Image>{&C::xbox_dpad_left, "xbox_dpad_left"},
        KeyField<C, tw::asset::Image>{&C::xbox_dpad_right, "xbox_dpad_right"},
        KeyField<C, tw::asset::Image>{&C::xbox_dpad_up, "xbox_dpad_up"},
        KeyField<C, tw::asset::Image>{&C::xbox_lb, "xbox_lb"},
        KeyField<C, tw::asset::Image>{&C::xbox_lt, "xbox_lt"},
        KeyField<C, tw::asset::Image>{&C::xbox_left_stick, "xbox_left_stick"},
        KeyField<C, tw::asset::Image>{&C::xbox_left_stick_click, "xbox_left_stick_click"},
        KeyField<C, tw::asset::Image>{&C::xbox_menu, "xbox_menu"},
        KeyField<C, tw::asset::Image>{&C::xbox_rb, "xbox_rb"},
        KeyField<C, tw::asset::Image>{&C::xbox_rt, "xbox_rt"},
        KeyField<C, tw::asset::Image>{&C::xbox_right_stick, "xbox_right_stick"},
        KeyField<C, tw::asset::Image>{&C::xbox_right_stick_click, "xbox_right_stick_click"},
        KeyField<C, tw::asset::Image>{&C::xbox_share, "xbox_share"},
        KeyField<C, tw::asset::Image>{&C::xbox_view, "xbox_view"},
        KeyField<C, tw::asset::Image>{&C::xbox_x, "xbox_x"},
        KeyField<C, tw::asset::Image>{&C::xbox_y, "xbox_y"},
    };
  }
  // Entries ahead of a missing key have already been loaded when the program stops: with only
  // xbox_b absent, xbox_a's entry is loaded first and the stop comes at the second row.
  static std::vector<tw::asset::UntypedHandle> load(tw::ecs::World& w) { return load_keyed<XboxSeriesAssets>(w); }
  // Does not take the list returned by load(). It goes back to the registry and builds each entry
  // again from its key, so the registry must still hold the 22 keys at this point.
  static XboxSeriesAssets create(tw::ecs::World& w) { return create_keyed<XboxSeriesAssets>(w); }
};

// The largest collection, with 95 image handles. All of them are needed in both steps whatever
// input device is in use, so one absent keyboard image is enough to stop the program during the
// splash.
struct KeyboardMouseAssets {
  tw::asset::Handle<tw::asset::Image> keyboard_0;
  tw::asset::Handle<tw::asset::Image> keyboard_1;
  tw::asset::Handle<tw::asset::Image> keyboard_2;
  tw::asset::Handle<tw::asset::Image> keyboard_3;
  tw::asset::Handle<tw::asset::Image> keyboard_4;
  tw::asset::Handle<tw::asset::Image> keyboard_5;
  tw::asset::Handle<tw::asset::Image> keyboard_6;
  tw::asset::Handle<tw::asset::Image> keyboard_7;
  tw::asset::Handle<tw::asset::Image> keyboard_8;
  tw::asset::Handle<tw::asset::Image> keyboard_9;
  // Keys 0 to 12 are separate from the f1 to f12 group further down: "keyboard_10" and
  // "keyboard_f10" are different entries, and dropping the f by mistake picks another valid key
  // instead of failing.
  tw::asset::Handle<tw::asset::Image> keyboard_10;
  tw::asset::Handle<tw::asset::Image> keyboard_11;
  tw::asset::Handle<tw::asset::Image> keyboard_12;
  tw::asset::Handle<tw::asset::Image> keyboard_a;
  tw::asset::Handle<tw::asset::Image> keyboard_alt;
  tw::asset::Handle<tw::asset::Image> keyboard_arrow_down;
  tw::asset::Handle<tw::asset::Image> keyboard_arrow_left;
  tw::asset::Handle<tw::asset::Image> keyboard_arrow_right;
  tw::asset::Handle<tw::asset::Image> keyboard_arrow_up;
  tw::asset::Handle<tw::asset::Image> keyboard_asterisk;
  tw::asset::Handle<tw::asset::Image> keyboard_b;
  tw::asset::Handle<tw::asset::Image> keyboard_backspace;
  // The _alt members, like enter_tall and plus_tall, are extra keys of their own and not fallbacks
  // for the plain ones. Each needs its own entry in the registry.
  tw::asset::Handle<tw::asset::Image> keyboard_backspace_alt;
  tw::asset::Handle<tw::asset::Image> keyboard_bracket_left;
  tw::asset::Handle<tw::asset::Image> keyboard_bracket_right;
  tw::asset::Handle<tw::asset::Image> keyboard_c;
  tw::asset::Handle<tw::asset::Image> keyboard_caps_lock;
  tw::asset::Handle<tw::asset::Image> keyboard_command;
  tw::asset::Handle<tw::asset::Image> keyboard_ctrl;
  tw::asset::Handle<tw::asset::Image> keyboard_d;
  tw::asset::Handle<tw::asset::Image> keyboard_del;
  tw::asset::Handle<tw::asset::Image> keyboard_e;
  tw::asset::Handle<tw::asset::Image> keyboard_end;
  tw::asset::Handle<tw::asset::Image> keyboard_enter;
  tw::asset::Handle<tw::asset::Image> keyboard_enter_alt;
  tw::asset::Handle<tw::asset::Image> keyboard_enter_tall;
  tw::asset::Handle<tw::asset::Image> keyboard_esc;
  tw::asset::Handle<tw::asset::Image> keyboard_f;
  tw::asset::Handle<tw::asset::Image> keyboard_f1;
  tw::asset::Handle<tw::asset::Image> keyboard_f2;
  tw::asset::Handle<tw::asset::Image> keyboard_f3;
  tw::asset::Handle<tw::asset::Image> keyboard_f4;
  tw::asset::Handle<tw::asset::Image> keyboard_f5;
  tw::asset::Handle<tw::asset::Image> keyboard_f6;
  tw::asset::Handle<tw::asset::Image> keyboard_f7;
  tw::asset::Handle<tw::asset::Image> keyboard_f8;
  tw::asset::Handle<tw::asset::Image> keyboard_f9;
  tw::asset::Handle<tw::asset::Image> keyboard_f10;
  tw::asset::Handle<tw::asset::Image> keyboard_f11;
  tw::asset::Handle<tw::asset::Image> keyboard_f12;
  tw::asset::Handle<tw::asset::Image> keyboard_g;
  tw::asset::Handle<tw::asset::Image> keyboard_h;
  tw::asset::Handle<tw::asset::Image> keyboard_home;
  tw::asset::Handle<tw::asset::Image> keyboard_i;
  tw::asset::Handle<tw::asset::Image> keyboard_insert;
  tw::asset::Handle<tw::asset::Image> keyboard_j;
  tw::asset::Handle<tw::asset::Image> keyboard_k;
  tw::asset::Handle<tw::asset::Image> keyboard_l;
  tw::asset::Handle<tw::asset::Image> keyboard_m;
  tw::asset::Handle<tw::asset::Image> keyboard_mark_left;
  tw::asset::Handle<tw::asset::Image> keyboard_mark_right;
  tw::asset::Handle<tw::asset::Image> keyboard_minus;
  // The mouse images live in this collection and carry the keyboard_ prefix too, unlike the
  // mouse_over_sound and mouse_click_sound keys of MainMenuAssets, which are sounds.
  tw::asset::Handle<tw::asset::Image> keyboard_mouse_left;
  tw::asset::Handle<tw::asset::Image> keyboard_mouse_middle;
  tw::asset::Handle<tw::asset::Image> keyboard_mouse_right;
  tw::asset::Handle<tw::asset::Image> keyboard_mouse_simple;
  tw::asset::Handle<tw::asset::Image> keyboard_n;
  tw::asset::Handle<tw::asset::Image> keyboard_num_lock;
  tw::asset::Handle<tw::asset::Image> keyboard_o;
  tw::asset::Handle<tw::asset::Image> keyboard_p;
  tw::asset::Handle<tw::asset::Image> keyboard_page_down;
  tw::asset::Handle<tw::asset::Image> keyboard_page_up;
  tw::asset::Handle<tw::asset::Image> keyboard_plus;
  tw::asset::Handle<tw::asset::Image> keyboard_plus_tall;
  tw::asset::Handle<tw::asset::Image> keyboard_print_screen;
  tw::asset::Handle<tw::asset::Image> keyboard_q;
  tw::asset::Handle<tw::asset::Image> keyboard_question;
  tw::asset::Handle<tw::asset::Image> keyboard_quote;
  tw::asset::Handle<tw::asset::Image> keyboard_r;
  tw::asset::Handle<tw::asset::Image> keyboard_s;
  tw::asset::Handle<tw::asset::Image> keyboard_semicolon;
  tw::asset::Handle<tw::asset::Image> keyboard_shift;
  tw::asset::Handle<tw::asset::Image> keyboard_shift_alt;
  tw::asset::Handle<tw::asset::Image> keyboard_slash;
  tw::asset::Handle<tw::asset::Image> keyboard_space;
  tw::asset::Handle<tw::asset::Image> keyboard_t;
  tw::asset::Handle<tw::asset::Image> keyboard_tab;
  // The spelling tilda is part of the key string, so the asset file entry must use it as well.
  // Correcting it in one place only would turn into a missing key.
  tw::asset::Handle<tw::asset::Image> keyboard_tilda;
  tw::asset::Handle<tw::asset::Image> keyboard_u;
  tw::asset::Handle<tw::asset::Image> keyboard_v;
  tw::asset::Handle<tw::asset::Image> keyboard_w;
  tw::asset::Handle<tw::asset::Image> keyboard_win;
  tw::asset::Handle<tw::asset::Image> keyboard_x;
  tw::asset::Handle<tw::asset::Image> keyboard_y;
  tw::asset::Handle<tw::asset::Image> keyboard_z;

  static constexpr std::string_view kName = "KeyboardMouseAssets";
  // With 95 rows a forgotten one is easy to overlook, so compare the row count with the member
  // count after an edit. If a member were listed twice under different keys, create() would assign
  // it twice and the later row would win.
  static auto fields() {
    using C = KeyboardMouseAssets;
    return std::tuple{
        KeyField<C, tw::asset::Image>{&C::keyboard_0, "keyboard_0"},
        KeyField<C, tw::asset::Image>{&C::keyboard_1, "keyboard_1"},
        KeyField<C, tw::asset::Image>{&C::keyboard_2, "keyboard_2"},
        KeyField<C, tw::asset::Image>{&C::keyboard_3, "keyboard_3"},
        KeyField<C, tw::asset::Image>{&C::keyboard_4, "keyboard_4"},
        KeyField<C, tw::asset::Image>{&C::keyboard_5, "keyboard_5"},
        KeyField<C, tw::asset::Image>{&C::keyboard_6, "keyboard_6"},
        KeyField<C, tw::asset::Image>{&C::keyboard_7, "keyboard_7"},
        KeyField<C, tw::asset::Image>{&C::keyboard_8, "keyboard_8"},
        KeyField<C, tw::asset::Image>{&C::keyboard_9, "keyboard_9"},
        KeyField<C, tw::asset::Image>{&C::keyboard_10, "keyboard_10"},
        KeyField<C, tw::asset::Image>{&C::keyboard_11, "keyboard_11"},
        KeyField<C, tw::asset::Image>{&C::keyboard_12, "keyboard_12"},
        KeyField<C, tw::asset::Image>{&C::keyboard_a, "keyboard_a"},
        KeyField<C, tw::asset::Image>{&C::keyboard_alt, "keyboard_alt"},
        KeyField<C, tw::asset::Image>{&C::keyboard_arrow_down, "keyboard_arrow_down"},
        KeyField<C, tw::asset::Image>{&C::keyboard_arrow_left, "keyboard_arrow_left"},
        KeyField<C, tw::asset::Image>{&C::keyboard_arrow_right, "keyboard_arrow_right"},
        KeyField<C, tw::asset::Image>{&C::keyboard_arrow_up, "keyboard_arrow_up"},
        KeyField<C, tw::asset::Image>{&C::keyboard_asterisk, "keyboard_asterisk"},
        KeyField<C, tw::asset::Image>{&C::keyboard_b, "keyboard_b"},
        KeyField<C, tw::asset::Image>{&C::keyboard_backspace, "keyboard_backspace"},
        KeyField<C, tw::asset::Image>{&C::keyboard_backspace_alt, "keyboard_backspace_alt"},
        KeyField<C, tw::asset::Image>{&C::keyboard_bracket_left, "keyboard_bracket_left"},
        KeyField<C, tw::asset::Image>{&C::keyboard_bracket_right, "keyboard_bracket_right"},
        KeyField<C, tw::asset::Image>{&C::keyboard_c, "keyboard_c"},
        KeyField<C, tw::asset::Image>{&C::keyboard_caps_lock, "keyboard_caps_lock"},
        KeyField<C, tw::asset::Image>{&C::keyboard_command, "keyboard_command"},
        KeyField<C, tw::asset::Image>{&C::keyboard_ctrl, "keyboard_ctrl"},
        KeyField<C, tw::asset::Image>{&C::keyboard_d, "keyboard_d"},
        KeyField<C, tw::asset::Image>{&C::keyboard_del, "keyboard_del"},
        KeyField<C, tw::asset::Image>{&C::keyboard_e, "keyboard_e"},
        KeyField<C, tw::asset::Image>{&C::keyboard_end, "keyboard_end"},
        KeyField<C, tw::asset::Image>{&C::keyboard_enter, "keyboard_enter"},
        KeyField<C, tw::asset::Image>{&C::keyboard_enter_alt, "keyboard_enter_alt"},
        KeyField<C, tw::asset::Image>{&C::keyboard_enter_tall, "keyboard_enter_tall"},
        KeyField<C, tw::asset::Image>{&C::keyboard_esc, "keyboard_esc"},
        KeyField<C, tw::asset::Image>{&C::keyboard_f, "keyboard_f"},
        KeyField<C, tw::asset::Image>{&C::keyboard_f1, "keyboard_f1"},
        KeyField<C, tw::asset::Image>{&C::keyboard_f2, "keyboard_f2"},
        KeyField<C, tw::asset::Image>{&C::keyboard_f3, "keyboard_f3"},
        KeyField<C, tw::asset::Image>{&C::keyboard_f4, "keyboard_f4"},
        KeyField<C, tw::asset::Image>{&C::keyboard_f5, "keyboard_f5"},
        KeyField<C, tw::asset::Image>{&C::keyboard_f6, "keyboard_f6"},
        KeyField<C, tw::asset::Image>{&C::keyboard_f7, "keyboard_f7"},
        KeyField<C, tw::asset::Image>{&C::keyboard_f8, "keyboard_f8"},
        KeyField<C, tw::asset::Image>{&C::keyboard_f9, "keyboard_f9"},
        KeyField<C, tw::asset::Image>{&C::keyboard_f10, "keyboard_f10"},
        KeyField<C, tw::asset::Image>{&C::keyboard_f11, "keyboard_f11"},
        KeyField<C, tw::asset::Image>{&C::keyboard_f12, "keyboard_f12"},
        KeyField<C, tw::asset::Image>{&C::keyboard_g, "keyboard_g"},
        KeyField<C, tw::asset::Image>{&C::keyboard_h, "keyboard_h"},
        KeyField<C, tw::asset::Image>{&C::keyboard_home, "keyboard_home"},
        KeyField<C, tw::asset::Image>{&C::keyboard_i, "keyboard_i"},
        KeyField<C, tw::asset::Image>{&C::keyboard_insert, "keyboard_insert"},
        KeyField<C, tw::asset::Image>{&C::keyboard_j, "keyboard_j"},
        KeyField<C, tw::asset::Image>{&C::keyboard_k, "keyboard_k"},
        KeyField<C, tw::asset::Image>{&C::keyboard_l, "keyboard_l"},
        KeyField<C, tw::asset::Image>{&C::keyboard_m, "keyboard_m"},
        KeyField<C, tw::asset::Image>{&C::keyboard_mark_left, "keyboard_mark_left"},
        KeyField<C, tw::asset::Image>{&C::keyboard_mark_right, "keyboard_mark_right"},
        KeyField<C, tw::asset::Image>{&C::keyboard_minus, "keyboard_minus"},
        KeyField<C, tw::asset::Image>{&C::keyboard_mouse_left, "keyboard_mouse_left"},
        KeyField<C, tw::asset::Image>{&C::keyboard_mouse_middle, "keyboard_mouse_middle"},
        KeyField<C, tw::asset::Image>{&C::keyboard_mouse_right, "keyboard_mouse_right"},
        KeyField<C, tw::asset::Image>{&C::keyboard_mouse_simple, "keyboard_mouse_simple"},
        KeyField<C, tw::asset::Image>{&C::keyboard_n, "keyboard_n"},
        KeyField<C, tw::asset::Image>{&C::keyboard_num_lock, "keyboard_num_lock"},
        KeyField<C, tw::asset::Image>{&C::keyboard_o, "keyboard_o"},
        KeyField<C, tw::asset::Image>{&C::keyboard_p, "keyboard_p"},
        KeyField<C, tw::asset::Image>{&C::keyboard_page_down, "keyboard_page_down"},
        KeyField<C, tw::asset::Image>{&C::keyboard_page_up, "keyboard_page_up"},
        KeyField<C, tw::asset::Image>{&C::keyboard_plus, "keyboard_plus"},
        KeyField<C, tw::asset::Image>{&C::keyboard_plus_tall, "keyboard_plus_tall"},
        KeyField<C, tw::asset::Image>{&C::keyboard_print_screen, "keyboard_print_screen"},
        KeyField<C, tw::asset::Image>{&C::keyboard_q, "keyboard_q"},
        KeyField<C, tw::asset::Image>{&C::keyboard_question, "keyboard_question"},
        KeyField<C, tw::asset::Image>{&C::keyboard_quote, "keyboard_quote"},
        KeyField<C, tw::asset::Image>{&C::keyboard_r, "keyboard_r"},
        KeyField<C, tw::asset::Image>{&C::keyboard_s, "keyboard_s"},
        KeyField<C, tw::asset::Image>{&C::keyboard_semicolon, "keyboard_semicolon"},
        KeyField<C, tw::asset::Image>{&C::keyboard_shift, "keyboard_shift"},
        KeyField<C, tw::asset::Image>{&C::keyboard_shift_alt, "keyboard_shift_alt"},
        KeyField<C, tw::asset::Image>{&C::keyboard_slash, "keyboard_slash"},
        KeyField<C, tw::asset::Image>{&C::keyboard_space, "keyboard_space"},
        KeyField<C, tw::asset::Image>{&C::keyboard_t, "keyboard_t"},
        KeyField<C, tw::asset::Image>{&C::keyboard_tab, "keyboard_tab"},
        KeyField<C, tw::asset::Image>{&C::keyboard_tilda, "keyboard_tilda"},
        KeyField<C, tw::asset::Image>{&C::keyboard_u, "keyboard_u"},
        KeyField<C, tw::asset::Image>{&C::keyboard_v, "keyboard_v"},
        KeyField<C, tw::asset::Image>{&C::keyboard_w, "keyboard_w"},
        KeyField<C, tw::asset::Image>{&C::keyboard_win, "keyboard_win"},
        KeyField<C, tw::asset::Image>{&C::keyboard_x, "keyboard_x"},
        KeyField<C, tw::asset::Image>{&C::keyboard_y, "keyboard_y"},
        KeyField<C, tw::asset::Image>{&C::keyboard_z, "keyboard_z"},
    };
  }
  // Does not remove duplicates: if two rows named the same key, its entry would be loaded twice
  // and its handles would appear twice in the list.
  static std::vector<tw::asset::UntypedHandle> load(tw::ecs::World& w) { return load_keyed<KeyboardMouseAssets>(w); }
  // Builds up to 95 entries in a single call, one after another, and returns only when the last
  // has been assigned.
  static KeyboardMouseAssets create(tw::ecs::World& w) { return create_keyed<KeyboardMouseAssets>(w); }
};

// The one collection that mixes asset kinds: one image, two audio clips and two fonts. Its keys
// have no common prefix, so a new key here must be checked against the names used by the other
// collections, which are looked up in the same registry.
struct MainMenuAssets {
  tw::asset::Handle<tw::asset::Image> main_menu_bg;
  tw::asset::Handle<tw::asset::AudioClip> mouse_over_sound;
  tw::asset::Handle<tw::asset::AudioClip> mouse_click_sound;
  tw::asset::Handle<tw::asset::Font> font_oxanium_semibold;
  tw::asset::Handle<tw::asset::Font> font_xolonium_bold;

  static constexpr std::string_view kName = "MainMenuAssets";
  // The second template argument of each row must match the kind of the member's handle.
  // create_keyed reads it back as the row's type alias and uses it to turn the untyped handle into
  // a typed one.
  static auto fields() {
    using C = MainMenuAssets;
    // The rows have three different types here, so this could not be written as a std::array. The
    // generic lambda in each template is instantiated once per row type.
    return std::tuple{
        KeyField<C, tw::asset::Image>{&C::main_menu_bg, "main_menu_bg"},
        KeyField<C, tw::asset::AudioClip>{&C::mouse_over_sound, "mouse_over_sound"},
        KeyField<C, tw::asset::AudioClip>{&C::mouse_click_sound, "mouse_click_sound"},
        KeyField<C, tw::asset::Font>{&C::font_oxanium_semibold, "font_oxanium_semibold"},
        KeyField<C, tw::asset::Font>{&C::font_xolonium_bold, "font_xolonium_bold"},
    };
  }
  // The result has five handles if each entry gives one. If main_menu_bg gave two, there would be
  // six, and the handle for mouse_over_sound would sit at index 2 instead of 1.
  static std::vector<tw::asset::UntypedHandle> load(tw::ecs::World& w) { return load_keyed<MainMenuAssets>(w); }
  // The conversion follows the row: main_menu_bg goes through typed<Image>(), mouse_over_sound
  // through typed<AudioClip>() and font_xolonium_bold through typed<Font>().
  static MainMenuAssets create(tw::ecs::World& w) { return create_keyed<MainMenuAssets>(w); }
};

}  // namespace tarn
