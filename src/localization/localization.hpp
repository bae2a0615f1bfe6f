#pragma once

// The text tree of one language, as read from "locales/<language>.toml".
//
// One struct per table of the locale file, one field per key. Field order is the record's order: the order of the
// positional array form and the order in which a missing key is reported. Within a table of texts it is also the
// order of the keys in the files; sub-tables may stand in another order there. Every text is owned, so a whole
// tree can be copied and swapped in one piece when the language changes.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tarn::localization {

// [general]
struct General {
    std::string game_name;
    std::string loading;

    bool operator==(const General&) const = default;
};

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

// [main_menu.crash_report]
struct CrashReport {
    std::string title;
    std::string description;
    std::string upload;
    std::string decline;

    bool operator==(const CrashReport&) const = default;
};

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
    LoadGameScreen load_game_screen;
    JoinGameScreen join_game_screen;

    bool operator==(const MainMenu&) const = default;
};

// [core.root_menu]: the in-game menu, the saving indicator and the multiplayer screen.
struct RootMenu {
    std::string resume;
    std::string save_game;
    std::string saving_in_progress;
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

// [core.ui.topbar.focus_target]: the current focus, by game mode.
struct FocusTarget {
    std::string loading;  // Loading and StageTwoLoading
    std::string root;     // Global
    std::string main_menu;
    std::string mekframe;

    bool operator==(const FocusTarget&) const = default;
};

// [core.ui.topbar.view_modes]: in the order of the global view modes (Normal, Power, Productivity).
struct ViewModes {
    std::string normal;
    std::string power;
    std::string productivity;

    bool operator==(const ViewModes&) const = default;
};

// [core.ui.topbar]
struct Topbar {
    std::string current_focus;
    std::string view_layer;
    std::string mekframes;
    FocusTarget focus_target;
    ViewModes view_modes;

    bool operator==(const Topbar&) const = default;
};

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

// [core.ui.main_menu_focus.control_descriptions]
struct MainMenuControlDescriptions {
    std::string use_menu;

    bool operator==(const MainMenuControlDescriptions&) const = default;
};

// [core.ui.popup_focus.control_descriptions]
struct PopupControlDescriptions {
    std::string navigate;
    std::string interact;
    std::string step_back;

    bool operator==(const PopupControlDescriptions&) const = default;
};

// core.ui.global_focus (no header of its own in the files)
struct GlobalFocus {
    ControlDescriptions control_descriptions;

    bool operator==(const GlobalFocus&) const = default;
};

// core.ui.mekframe_focus
struct MekframeFocus {
    MekframeControlDescriptions control_descriptions;

    bool operator==(const MekframeFocus&) const = default;
};

// core.ui.main_menu_focus
struct MainMenuFocus {
    MainMenuControlDescriptions control_descriptions;

    bool operator==(const MainMenuFocus&) const = default;
};

// core.ui.popup_focus
struct PopupFocus {
    PopupControlDescriptions control_descriptions;

    bool operator==(const PopupFocus&) const = default;
};

// core.ui
struct Ui {
    Topbar topbar;
    GlobalFocus global_focus;
    MekframeFocus mekframe_focus;
    MainMenuFocus main_menu_focus;
    PopupFocus popup_focus;

    bool operator==(const Ui&) const = default;
};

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

// type "simple": gas extractor.
struct SimpleUiStrings {
    std::string header;
    std::string placeholder;

    bool operator==(const SimpleUiStrings&) const = default;
};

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

// type "logistics_inventory": merger, splitter.
struct LogisticsInventoryUiStrings {
    std::string header;
    std::string building_inventory;
    std::string mekframe_inventory;
    std::string mekframe_unavailable;

    bool operator==(const LogisticsInventoryUiStrings&) const = default;
};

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

// The alternative index is the variant index a whole-number `type` selects; the tag texts below follow it.
using BuildingUi = std::variant<ProductionUiStrings, SimpleUiStrings, Tier1CoreUiStrings,
                                LogisticsInventoryUiStrings, PowerGridUiStrings>;

inline constexpr std::array<std::string_view, std::variant_size_v<BuildingUi>> kBuildingUiTypes{
    "production", "simple", "tier1_core", "logistics_inventory", "power_grid"};

// [core.buildings.<building id>]
struct BuildingDetails {
    std::string name;
    std::string short_description;
    std::string long_description;
    std::optional<BuildingUi> ui;  // absent: the building has no panel labels

    bool operator==(const BuildingDetails&) const = default;
};

// [core.buildings]: one entry per building id (belt_curve_level_1_mirror has none) and the close-button label.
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

    bool operator==(const Buildings&) const = default;
};

// [core.items.<item id>]
struct ItemDetails {
    std::string name;
    std::string short_description;
    std::string long_description;

    bool operator==(const ItemDetails&) const = default;
};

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

// [core.mekframe.build_menu]
struct BuildMenu {
    std::string title;
    std::string cost_label;
    std::string category_production;
    std::string category_extraction;
    std::string category_special;
    std::string category_logistics;
    std::string no_buildings_available;

    bool operator==(const BuildMenu&) const = default;
};

// [core.mekframe.info_ui]
struct MekframeInfoUi {
    std::string header;
    std::string inventory_header;

    bool operator==(const MekframeInfoUi&) const = default;
};

// [core.mekframe.mining_ui]
struct MiningUi {
    std::string stored;

    bool operator==(const MiningUi&) const = default;
};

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

// core.mekframe: the texts of mekframe mode (not the component of a piloted machine).
struct Mekframe {
    BuildMenu build_menu;
    MekframeInfoUi info_ui;
    MiningUi mining_ui;
    BuildStatus build_status;

    bool operator==(const Mekframe&) const = default;
};

// core
struct Core {
    RootMenu root_menu;
    Ui ui;
    Buildings buildings;
    Items items;
    Mekframe mekframe;

    bool operator==(const Core&) const = default;
};

// The root of a locale file.
struct Localization {
    General general;
    MainMenu main_menu;
    Core core;

    bool operator==(const Localization&) const = default;
};

}  // namespace tarn::localization
