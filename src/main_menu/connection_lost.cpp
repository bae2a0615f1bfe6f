/*
 * Ties the shared notice systems to the lost-connection screen by passing its types, menu state
 * and text member.
 */
#include "main_menu/connection_lost.hpp"

#include "main_menu/notice.hpp"
#include "networking/joining.hpp"

namespace tarn {

void add_connection_lost_systems(tw::app::App& app) {
  add_notice_systems<ConnectionLost, OnConnectionLostScreen, ConnectionLostButton, MenuState::ConnectionLost,
                     &MainMenu::connection_lost>(app);
}

}  // namespace tarn
