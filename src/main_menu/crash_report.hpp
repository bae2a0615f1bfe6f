#pragma once
// The crash-report consent screen: shown instead of the main menu after an unclean exit, it asks whether the
// previous run's log may be sent, writes UploadCrashReport or DeclineCrashReport and returns to the main menu.
// The upload itself runs in the background (crash_logging); nothing is sent without the Upload choice.
#include "app/app.hpp"
#include "ecs/ecs.hpp"

namespace tarn {

enum class CrashReportButtonAction : std::uint8_t { Upload, Decline };
struct CrashReportButton {};

// Registers the screen's set-up, tear-down and systems (called by menu_plugin).
void add_crash_report_systems(tw::app::App& app);

}  // namespace tarn
