#pragma once

// The text tree of one language, as read from "locales/<language>.toml".
//
// One struct per table of the locale file, one field per key. Field order is the record's order: the order of the
// positional array form and the order in which a missing key is reported. Within a table of texts it is also the
// order of the keys in the files; sub-tables may stand in another order there. Every text is owned, so a whole
// tree can be copied and swapped in one piece when the language changes.
//
// Each record is described once for the serialization framework; the TOML driver reads a locale file into
// `Localization` with its record rules (keys in byte order, unknown keys skipped, every field required, the
// array form), plus the two forms below the descriptions that are particular to these files.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "serial/schema.hpp"
#include "serial/toml.hpp"

namespace tarn {

// [general]
struct General {
  std::string game_name;
  std::string loading;

  bool operator==(const General&) const = default;
};

TW_RECORD(General, game_name, loading)

// [main_menu.settings_menu]
struct SettingsMenu {
  std::string settings;
  std::string graphics;
  std::string graphics_presets;
  std::string monitor;
  std::string monitor_display_unnamed;
  std::string resolution;
  std::string window_mode;
  std::string ui_scale;
  std::string ui_scale_auto;
  std::string ui_scale_100;
  std::string ui_scale_125;
  std::string ui_scale_150;
  std::string ui_scale_200;
  std::string windowed;
  std::string fullscreen;
  std::string vsync;
  std::string vsync_off;
  std::string vsync_on;
  std::string audio;
  std::string controls;
  std::string master_audio;
  std::string menu_audio;
  std::string machine_audio;
  std::string music_audio;
  std::string dialogue_audio;
  std::string ambient_audio;
  std::string mouse_sensitivity;
  std::string move_stick_sensitivity;
  std::string look_stick_sensitivity;
  std::string control_guide_display;
  std::string control_guide_auto;
  std::string control_guide_keyboard_mouse;
  std::string control_guide_xbox;
  std::string control_guide_steam_deck;
  std::string language;
  std::string english;
  std::string german;
  std::string back_to_game;
  std::string undo;
  std::string restore_defaults;
  std::string preset_high;
  std::string preset_medium;
  std::string preset_low;
  std::string preset_minimal;
  std::string global_camera_fov;
  std::string mekframe_camera_fov;
  std::string chromatic_aberration;
  std::string chromatic_aberration_high;
  std::string chromatic_aberration_standard;
  std::string chromatic_aberration_low;
  std::string chromatic_aberration_off;
  std::string frame_limit;
  std::string frame_limit_unlimited;

  bool operator==(const SettingsMenu&) const = default;
};

constexpr auto tw_describe(tw::serial::Tag<SettingsMenu>) {
  using tw::serial::field;
  using R = SettingsMenu;
  return tw::serial::record<R>(
      "SettingsMenu", field("settings", &R::settings), field("graphics", &R::graphics),
      field("graphics_presets", &R::graphics_presets), field("monitor", &R::monitor),
      field("monitor_display_unnamed", &R::monitor_display_unnamed), field("resolution", &R::resolution),
      field("window_mode", &R::window_mode), field("ui_scale", &R::ui_scale), field("ui_scale_auto", &R::ui_scale_auto),
      field("ui_scale_100", &R::ui_scale_100), field("ui_scale_125", &R::ui_scale_125),
      field("ui_scale_150", &R::ui_scale_150), field("ui_scale_200", &R::ui_scale_200), field("windowed", &R::windowed),
      field("fullscreen", &R::fullscreen), field("vsync", &R::vsync), field("vsync_off", &R::vsync_off),
      field("vsync_on", &R::vsync_on), field("audio", &R::audio), field("controls", &R::controls),
      field("master_audio", &R::master_audio), field("menu_audio", &R::menu_audio),
      field("machine_audio", &R::machine_audio), field("music_audio", &R::music_audio),
      field("dialogue_audio", &R::dialogue_audio), field("ambient_audio", &R::ambient_audio),
      field("mouse_sensitivity", &R::mouse_sensitivity), field("move_stick_sensitivity", &R::move_stick_sensitivity),
      field("look_stick_sensitivity", &R::look_stick_sensitivity),
      field("control_guide_display", &R::control_guide_display), field("control_guide_auto", &R::control_guide_auto),
      field("control_guide_keyboard_mouse", &R::control_guide_keyboard_mouse),
      field("control_guide_xbox", &R::control_guide_xbox),
      field("control_guide_steam_deck", &R::control_guide_steam_deck), field("language", &R::language),
      field("english", &R::english), field("german", &R::german), field("back_to_game", &R::back_to_game),
      field("undo", &R::undo), field("restore_defaults", &R::restore_defaults), field("preset_high", &R::preset_high),
      field("preset_medium", &R::preset_medium), field("preset_low", &R::preset_low),
      field("preset_minimal", &R::preset_minimal), field("global_camera_fov", &R::global_camera_fov),
      field("mekframe_camera_fov", &R::mekframe_camera_fov), field("chromatic_aberration", &R::chromatic_aberration),
      field("chromatic_aberration_high", &R::chromatic_aberration_high),
      field("chromatic_aberration_standard", &R::chromatic_aberration_standard),
      field("chromatic_aberration_low", &R::chromatic_aberration_low),
      field("chromatic_aberration_off", &R::chromatic_aberration_off), field("frame_limit", &R::frame_limit),
      field("frame_limit_unlimited", &R::frame_limit_unlimited));
}

// [main_menu.crash_report]
struct CrashReport {
  std::string title;
  std::string description;
  std::string upload;
  std::string decline;

  bool operator==(const CrashReport&) const = default;
};

TW_RECORD(CrashReport, title, description, upload, decline)

// [main_menu.connection_lost]: the notice after the host went away. Locale files without the section show
// these texts.
struct ConnectionLostTexts {
  std::string title = "Connection Lost";
  std::string description = "The connection to the host was lost.";
  std::string ok = "OK";

  bool operator==(const ConnectionLostTexts&) const = default;
};

TW_RECORD(ConnectionLostTexts, title, description, ok)

// [main_menu.load_failed]: the notice after a save could not be loaded; the same three lines, with defaults of
// its own.
struct LoadFailedTexts {
  std::string title = "Loading Failed";
  std::string description = "The save could not be loaded.";
  std::string ok = "OK";

  bool operator==(const LoadFailedTexts&) const = default;
};

TW_RECORD(LoadFailedTexts, title, description, ok)

// [main_menu.load_game_screen]
struct LoadGameScreen {
  std::string title;
  std::string load;
  std::string back;
  std::string no_saves;
  std::string delete_;  // key `delete` (a C++ keyword)
  std::string delete_confirm_title;
  std::string delete_confirm_message;
  std::string delete_confirm_yes;
  std::string delete_confirm_no;

  bool operator==(const LoadGameScreen&) const = default;
};

constexpr auto tw_describe(tw::serial::Tag<LoadGameScreen>) {
  using tw::serial::field;
  using R = LoadGameScreen;
  return tw::serial::record<R>("LoadGameScreen", field("title", &R::title), field("load", &R::load),
                               field("back", &R::back), field("no_saves", &R::no_saves), field("delete", &R::delete_),
                               field("delete_confirm_title", &R::delete_confirm_title),
                               field("delete_confirm_message", &R::delete_confirm_message),
                               field("delete_confirm_yes", &R::delete_confirm_yes),
                               field("delete_confirm_no", &R::delete_confirm_no));
}

// [main_menu.join_game_screen]
struct JoinGameScreen {
  std::string title;
  std::string address_label;
  std::string port_label;
  std::string join;
  std::string back;
  std::string tab_direct_connect;
  std::string tab_lan;
  std::string tab_steam;
  std::string lan_searching;
  std::string lan_no_games;
  std::string steam_no_friends;

  bool operator==(const JoinGameScreen&) const = default;
};

TW_RECORD(JoinGameScreen, title, address_label, port_label, join, back, tab_direct_connect, tab_lan, tab_steam,
          lan_searching, lan_no_games, steam_no_friends)

// [main_menu]
struct MainMenu {
  std::string new_game;
  std::string continue_game;
  std::string load_game;
  std::string join_game;
  std::string settings;  // also the label of the in-game menu's settings button
  std::string exit;
  std::string wiki;
  SettingsMenu settings_menu;
  CrashReport crash_report;
  ConnectionLostTexts connection_lost;
  LoadFailedTexts load_failed;
  LoadGameScreen load_game_screen;
  JoinGameScreen join_game_screen;

  bool operator==(const MainMenu&) const = default;
};

constexpr auto tw_describe(tw::serial::Tag<MainMenu>) {
  using tw::serial::field;
  using R = MainMenu;
  return tw::serial::record<R>(
      "MainMenu", field("new_game", &R::new_game), field("continue_game", &R::continue_game),
      field("load_game", &R::load_game), field("join_game", &R::join_game), field("settings", &R::settings),
      field("exit", &R::exit), field("wiki", &R::wiki), field("settings_menu", &R::settings_menu),
      field("crash_report", &R::crash_report), field("connection_lost", &R::connection_lost).defaulted(),
      field("load_failed", &R::load_failed).defaulted(), field("load_game_screen", &R::load_game_screen),
      field("join_game_screen", &R::join_game_screen));
}

// [core.root_menu]: the in-game menu, the saving indicator and the multiplayer screen.
struct RootMenu {
  std::string resume;
  std::string save_game;
  std::string saving_in_progress;
  std::string saving_failed;
  std::string load_game;
  std::string back;
  std::string multiplayer;
  std::string multiplayer_menu_title;
  std::string multiplayer_start_server;
  std::string multiplayer_stop_server;
  std::string multiplayer_tab_direct_connect;
  std::string multiplayer_tab_lan;
  std::string multiplayer_tab_steam;
  std::string multiplayer_direct_connect_placeholder;
  std::string multiplayer_lan_placeholder;
  std::string multiplayer_steam_placeholder;
  std::string multiplayer_steam_host_game;
  std::string multiplayer_steam_stop_hosting;
  std::string multiplayer_steam_leave_lobby;
  std::string multiplayer_steam_invite_friend;
  std::string multiplayer_steam_join;
  std::string multiplayer_steam_friends_header;
  std::string multiplayer_steam_no_friends_online;
  std::string multiplayer_steam_hosting_lobby;
  std::string multiplayer_steam_connecting;
  std::string multiplayer_steam_in_game;
  std::string multiplayer_steam_not_available;
  std::string exit_to_main_menu;
  std::string exit_game;

  bool operator==(const RootMenu&) const = default;
};

TW_RECORD(RootMenu, resume, save_game, saving_in_progress, saving_failed, load_game, back, multiplayer,
          multiplayer_menu_title, multiplayer_start_server, multiplayer_stop_server, multiplayer_tab_direct_connect,
          multiplayer_tab_lan, multiplayer_tab_steam, multiplayer_direct_connect_placeholder,
          multiplayer_lan_placeholder, multiplayer_steam_placeholder, multiplayer_steam_host_game,
          multiplayer_steam_stop_hosting, multiplayer_steam_leave_lobby, multiplayer_steam_invite_friend,
          multiplayer_steam_join, multiplayer_steam_friends_header, multiplayer_steam_no_friends_online,
          multiplayer_steam_hosting_lobby, multiplayer_steam_connecting, multiplayer_steam_in_game,
          multiplayer_steam_not_available, exit_to_main_menu, exit_game)

// [core.ui.topbar.focus_target]: the current focus, by game mode.
struct FocusTarget {
  std::string loading;  // Loading and StageTwoLoading
  std::string root;     // Global
  std::string main_menu;
  std::string mekframe;

  bool operator==(const FocusTarget&) const = default;
};

TW_RECORD(FocusTarget, loading, root, main_menu, mekframe)

// [core.ui.topbar.view_modes]: in the order of the global view modes (Normal, Power, Productivity).
struct ViewModes {
  std::string normal;
  std::string power;
  std::string productivity;

  bool operator==(const ViewModes&) const = default;
};

TW_RECORD(ViewModes, normal, power, productivity)

// [core.ui.topbar]
struct Topbar {
  std::string current_focus;
  std::string view_layer;
  std::string mekframes;
  FocusTarget focus_target;
  ViewModes view_modes;

  bool operator==(const Topbar&) const = default;
};

TW_RECORD(Topbar, current_focus, view_layer, mekframes, focus_target, view_modes)

// [core.ui.global_focus.control_descriptions]
struct ControlDescriptions {
  std::string title;  // heading of the control guide
  std::string move_focus;
  std::string look_around;
  std::string zoom;
  std::string enter_mekframe;
  std::string toggle_menu;
  std::string interact_building;
  std::string cycle_view;
  std::string skip_dialogue;

  bool operator==(const ControlDescriptions&) const = default;
};

TW_RECORD(ControlDescriptions, title, move_focus, look_around, zoom, enter_mekframe, toggle_menu, interact_building,
          cycle_view, skip_dialogue)

// [core.ui.mekframe_focus.control_descriptions]
struct MekframeControlDescriptions {
  std::string enter_building_mode;
  std::string interact;
  std::string exit_mekframe;
  std::string change_mekframe;
  std::string rotate_building;
  std::string delete_mode;
  std::string mirror_building;
  std::string mekframe_information;
  std::string select_building;
  std::string place_building;
  std::string cancel_placement;
  std::string step_back;
  std::string confirm_delete;
  std::string cancel_delete;
  std::string move_focus;
  std::string look_around;
  std::string jump;

  bool operator==(const MekframeControlDescriptions&) const = default;
};

TW_RECORD(MekframeControlDescriptions, enter_building_mode, interact, exit_mekframe, change_mekframe, rotate_building,
          delete_mode, mirror_building, mekframe_information, select_building, place_building, cancel_placement,
          step_back, confirm_delete, cancel_delete, move_focus, look_around, jump)

// [core.ui.main_menu_focus.control_descriptions]
struct MainMenuControlDescriptions {
  std::string use_menu;

  bool operator==(const MainMenuControlDescriptions&) const = default;
};

TW_RECORD(MainMenuControlDescriptions, use_menu)

// [core.ui.popup_focus.control_descriptions]
struct PopupControlDescriptions {
  std::string navigate;
  std::string interact;
  std::string step_back;

  bool operator==(const PopupControlDescriptions&) const = default;
};

TW_RECORD(PopupControlDescriptions, navigate, interact, step_back)

// core.ui.global_focus (no header of its own in the files)
struct GlobalFocus {
  ControlDescriptions control_descriptions;

  bool operator==(const GlobalFocus&) const = default;
};

TW_RECORD(GlobalFocus, control_descriptions)

// core.ui.mekframe_focus
struct MekframeFocus {
  MekframeControlDescriptions control_descriptions;

  bool operator==(const MekframeFocus&) const = default;
};

TW_RECORD(MekframeFocus, control_descriptions)

// core.ui.main_menu_focus
struct MainMenuFocus {
  MainMenuControlDescriptions control_descriptions;

  bool operator==(const MainMenuFocus&) const = default;
};

TW_RECORD(MainMenuFocus, control_descriptions)

// core.ui.popup_focus
struct PopupFocus {
  PopupControlDescriptions control_descriptions;

  bool operator==(const PopupFocus&) const = default;
};

TW_RECORD(PopupFocus, control_descriptions)

// core.ui
struct Ui {
  Topbar topbar;
  GlobalFocus global_focus;
  MekframeFocus mekframe_focus;
  MainMenuFocus main_menu_focus;
  PopupFocus popup_focus;

  bool operator==(const Ui&) const = default;
};

TW_RECORD(Ui, topbar, global_focus, mekframe_focus, main_menu_focus, popup_focus)

// Building panel labels: the `ui` sub-table of a building, its variant chosen by the key `type`.

// type "production": fabricator, furnace, mining machine.
struct ProductionUiStrings {
  std::string header;
  std::string productivity;
  std::string power_use;
  std::string production_tab;
  std::string production_mode_tab;
  std::string accessible_materials;
  std::string input_label;
  std::string output_label;
  std::string ideal_input_label;
  std::string items_per_min_label;
  std::string ideal_output_label;
  std::string actual_output_label;

  bool operator==(const ProductionUiStrings&) const = default;
};

TW_RECORD(ProductionUiStrings, header, productivity, power_use, production_tab, production_mode_tab,
          accessible_materials, input_label, output_label, ideal_input_label, items_per_min_label, ideal_output_label,
          actual_output_label)

// type "simple": gas extractor.
struct SimpleUiStrings {
  std::string header;
  std::string placeholder;

  bool operator==(const SimpleUiStrings&) const = default;
};

TW_RECORD(SimpleUiStrings, header, placeholder)

// type "tier1_core"
struct Tier1CoreUiStrings {
  std::string header;
  std::string recipe_list;
  std::string mekframe_recipe_name;
  std::string mekframe_recipe_description;
  std::string craft_start;
  std::string craft_select;
  std::string craft_active;
  std::string stop_recipe_name;
  std::string stop_recipe_description;
  std::string progress_label;
  std::string inventory_core;
  std::string inventory_mekframe;

  bool operator==(const Tier1CoreUiStrings&) const = default;
};

TW_RECORD(Tier1CoreUiStrings, header, recipe_list, mekframe_recipe_name, mekframe_recipe_description, craft_start,
          craft_select, craft_active, stop_recipe_name, stop_recipe_description, progress_label, inventory_core,
          inventory_mekframe)

// type "logistics_inventory": merger, splitter.
struct LogisticsInventoryUiStrings {
  std::string header;
  std::string building_inventory;
  std::string mekframe_inventory;
  std::string mekframe_unavailable;

  bool operator==(const LogisticsInventoryUiStrings&) const = default;
};

TW_RECORD(LogisticsInventoryUiStrings, header, building_inventory, mekframe_inventory, mekframe_unavailable)

// type "power_grid": power pole.
struct PowerGridUiStrings {
  std::string header;
  std::string status_online;
  std::string status_tripped;
  std::string status_no_grid;
  std::string capacity_label;
  std::string production_label;
  std::string demand_label;
  std::string members_label;
  std::string reset_button;
  std::string producers_header;
  std::string consumers_header;
  std::string nodes_header;
  std::string powered;
  std::string no_power;

  bool operator==(const PowerGridUiStrings&) const = default;
};

TW_RECORD(PowerGridUiStrings, header, status_online, status_tripped, status_no_grid, capacity_label, production_label,
          demand_label, members_label, reset_button, producers_header, consumers_header, nodes_header, powered,
          no_power)

// The alternative index is the variant index a whole-number `type` selects; the tag texts below follow it.
using BuildingUi = std::variant<ProductionUiStrings, SimpleUiStrings, Tier1CoreUiStrings, LogisticsInventoryUiStrings,
                                PowerGridUiStrings>;

inline constexpr std::array<std::string_view, std::variant_size_v<BuildingUi>> kBuildingUiTypes{
    "production", "simple", "tier1_core", "logistics_inventory", "power_grid"};

// The `type` key picks the label set; the other keys of the table are the chosen record's.
constexpr auto tw_describe(tw::serial::Tag<BuildingUi>) {
  using tw::serial::newtype_variant;
  return tw::serial::data_enum<BuildingUi>("BuildingUi", newtype_variant("Production", kBuildingUiTypes[0]),
                                           newtype_variant("Simple", kBuildingUiTypes[1]),
                                           newtype_variant("Tier1Core", kBuildingUiTypes[2]),
                                           newtype_variant("LogisticsInventory", kBuildingUiTypes[3]),
                                           newtype_variant("PowerGrid", kBuildingUiTypes[4]))
      .internally_tagged("type");
}

// [core.buildings.<building id>]
struct BuildingDetails {
  std::string name;
  std::string short_description;
  std::string long_description;
  std::optional<BuildingUi> ui;  // absent: the building has no panel labels

  bool operator==(const BuildingDetails&) const = default;
};

TW_RECORD(BuildingDetails, name, short_description, long_description, ui)

// [core.buildings]: one entry per building id, the close-button label and the core panel's notice that closing it
// stops the local handcraft (files without the notice show the English one).
struct Buildings {
  BuildingDetails fabricator;
  BuildingDetails furnace;
  BuildingDetails integrator;
  BuildingDetails tier1_core;
  BuildingDetails mining_machine;
  BuildingDetails lifter_level_1;
  BuildingDetails lowerer_level_1;
  BuildingDetails lifter_level_2;
  BuildingDetails belt_straight_level_0;
  BuildingDetails belt_straight_level_1;
  BuildingDetails belt_curve_level_0;
  BuildingDetails belt_curve_level_0_mirror;
  BuildingDetails belt_curve_level_1;
  BuildingDetails belt_curve_level_1_mirror;
  BuildingDetails merger;
  BuildingDetails splitter;
  BuildingDetails pipe_straight;
  BuildingDetails pipe_curve;
  BuildingDetails gas_extractor;
  BuildingDetails generator;
  BuildingDetails sensor_post;
  BuildingDetails power_pole;
  BuildingDetails base_plate;
  std::string close;
  std::string tier1_core_close_notice =
      "Closing this panel stops your handcraft and returns its materials to the core.";

  bool operator==(const Buildings&) const = default;
};

constexpr auto tw_describe(tw::serial::Tag<Buildings>) {
  using tw::serial::field;
  using R = Buildings;
  return tw::serial::record<R>(
      "Buildings", field("fabricator", &R::fabricator), field("furnace", &R::furnace),
      field("integrator", &R::integrator), field("tier1_core", &R::tier1_core),
      field("mining_machine", &R::mining_machine), field("lifter_level_1", &R::lifter_level_1),
      field("lowerer_level_1", &R::lowerer_level_1), field("lifter_level_2", &R::lifter_level_2),
      field("belt_straight_level_0", &R::belt_straight_level_0),
      field("belt_straight_level_1", &R::belt_straight_level_1), field("belt_curve_level_0", &R::belt_curve_level_0),
      field("belt_curve_level_0_mirror", &R::belt_curve_level_0_mirror),
      field("belt_curve_level_1", &R::belt_curve_level_1),
      field("belt_curve_level_1_mirror", &R::belt_curve_level_1_mirror), field("merger", &R::merger),
      field("splitter", &R::splitter), field("pipe_straight", &R::pipe_straight), field("pipe_curve", &R::pipe_curve),
      field("gas_extractor", &R::gas_extractor), field("generator", &R::generator),
      field("sensor_post", &R::sensor_post), field("power_pole", &R::power_pole), field("base_plate", &R::base_plate),
      field("close", &R::close), field("tier1_core_close_notice", &R::tier1_core_close_notice).defaulted());
}

// [core.items.<item id>]
struct ItemDetails {
  std::string name;
  std::string short_description;
  std::string long_description;

  bool operator==(const ItemDetails&) const = default;
};

TW_RECORD(ItemDetails, name, short_description, long_description)

// [core.items]: fields in item-kind order (field i belongs to item kind i).
struct Items {
  ItemDetails iron_ore;
  ItemDetails copper_ore;
  ItemDetails zinc_ore;
  ItemDetails basalt_ore;
  ItemDetails iron_ingot;
  ItemDetails copper_ingot;
  ItemDetails zinc_ingot;
  ItemDetails structural_iron;
  ItemDetails galvanized_iron;
  ItemDetails bascrete;
  ItemDetails screws;
  ItemDetails low_power_wire;

  bool operator==(const Items&) const = default;
};

TW_RECORD(Items, iron_ore, copper_ore, zinc_ore, basalt_ore, iron_ingot, copper_ingot, zinc_ingot, structural_iron,
          galvanized_iron, bascrete, screws, low_power_wire)

// [core.mekframe.build_menu]
struct BuildMenuTexts {
  std::string title;
  std::string cost_label;
  std::string category_production;
  std::string category_extraction;
  std::string category_special;
  std::string category_logistics;
  std::string no_buildings_available;

  bool operator==(const BuildMenuTexts&) const = default;
};

TW_RECORD_NAMED(BuildMenuTexts, "BuildMenu", title, cost_label, category_production, category_extraction,
                category_special, category_logistics, no_buildings_available)

// [core.mekframe.info_ui]
struct MekframeInfoUiTexts {
  std::string header;
  std::string inventory_header;

  bool operator==(const MekframeInfoUiTexts&) const = default;
};

TW_RECORD_NAMED(MekframeInfoUiTexts, "MekframeInfoUi", header, inventory_header)

// [core.mekframe.mining_ui]
struct MiningUi {
  std::string stored;

  bool operator==(const MiningUi&) const = default;
};

TW_RECORD(MiningUi, stored)

// [core.mekframe.build_status]; `extraction_ready` carries the placeholders {item} and {rate}.
struct BuildStatus {
  std::string out_of_range;
  std::string area_occupied;
  std::string insufficient_materials;
  std::string missing_extraction_point;
  std::string removal_inventory_full;
  std::string extraction_ready;
  std::string ready_to_build;

  bool operator==(const BuildStatus&) const = default;
};

TW_RECORD(BuildStatus, out_of_range, area_occupied, insufficient_materials, missing_extraction_point,
          removal_inventory_full, extraction_ready, ready_to_build)

// core.mekframe: the texts of mekframe mode (not the component of a piloted machine).
struct MekframeTexts {
  BuildMenuTexts build_menu;
  MekframeInfoUiTexts info_ui;
  MiningUi mining_ui;
  BuildStatus build_status;

  bool operator==(const MekframeTexts&) const = default;
};

TW_RECORD_NAMED(MekframeTexts, "Mekframe", build_menu, info_ui, mining_ui, build_status)

// core
struct Core {
  RootMenu root_menu;
  Ui ui;
  Buildings buildings;
  Items items;
  MekframeTexts mekframe;

  bool operator==(const Core&) const = default;
};

TW_RECORD(Core, root_menu, ui, buildings, items, mekframe)

// The root of a locale file.
struct Localization {
  General general;
  MainMenu main_menu;
  Core core;

  bool operator==(const Localization&) const = default;
};

TW_RECORD(Localization, general, main_menu, core)

// Reading rules of the locale files beyond the TOML driver's own (which give the rest: keys in byte order,
// unknown keys skipped, the array form, the error texts). A date-time where a record is expected counts as a
// table holding one unknown key, so it reports the record's first field as missing.
template <class T>
requires(tw::serial::shape_of<T>() ==
         tw::serial::Shape::Record) bool tw_toml_read(tw::serial::Tag<T>, const tw::serial::toml::Node& n, T& out,
                                                      tw::serial::toml::ReadError& err) {
  if (n.kind == tw::serial::toml::Node::Kind::Datetime) {
    tw::serial::visit_field(tw::serial::desc_v<T>, 0, [&](const auto& fd) {
      tw::serial::Error e = tw::serial::missing_field(fd.name);
      err.kind = e.kind;
      err.message = std::move(e.message);
    });
    return false;
  }
  return tw::serial::toml::read_described(n, out, err);
}

// A building's `ui`: besides a `type` text, a whole number 0 to 4 picks the label set by its index; a
// date-time counts as a table without `type`.
bool tw_toml_read(tw::serial::Tag<BuildingUi>, const tw::serial::toml::Node& n, BuildingUi& out,
                  tw::serial::toml::ReadError& err);

// Texts by id: a building's entry (nullptr for ids without one, such as "close") and an
// item's entry by id or by item-kind index (nullptr when out of range).
const BuildingDetails* find_building(const Buildings& buildings, std::string_view id);
const ItemDetails* find_item(const Items& items, std::string_view id);
const ItemDetails* item_by_kind(const Items& items, std::size_t kind);

}  // namespace tarn
