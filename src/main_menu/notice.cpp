/*
 * Builds the panel as a child of the given root, so its texts and button hang under the caller's
 * screen entity. The button is handed back because notice_setup still has to insert its own marker
 * on it and give it the focus.
 */
#include "main_menu/notice.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::ui;

namespace {

const Color kReason = Color::srgb(0.8f, 0.8f, 0.8f);

}  // namespace

Entity spawn_menu_notice(Commands& cmd, Entity root, const MainMenuAssets& assets, const NoticeLines& t,
                         const std::string* reason) {
  const Entity p = cmd.spawn(menu_dialog_panel(500), ChildOf{root}).id();
  cmd.spawn(menu_label(t.title, assets.font_xolonium_bold, 28, Color::white()), ChildOf{p});
  cmd.spawn(menu_label(t.description, assets.font_oxanium_semibold, 18, kReason), ChildOf{p});
  // A null or empty reason adds no line at all, rather than a blank one.
  if (reason && !reason->empty()) {
    auto line = menu_label(*reason, assets.font_oxanium_semibold, 16, kReason);
    std::get<Node>(line).max_width = Val::Px(440);
    cmd.spawn(std::move(line), ChildOf{p});
  }
  const Entity ok = cmd.spawn(menu_button_node(160, 45, 2), Button{}, BackgroundColor{kMenuButtonFocused},
                              BorderColor::all(Color::white()), Name{"Notice::Ok"}, ChildOf{p})
                        .id();
  cmd.spawn(menu_label(t.ok, assets.font_oxanium_semibold, 18, Color::white()), ChildOf{ok});
  return ok;
}

}  // namespace tarn
