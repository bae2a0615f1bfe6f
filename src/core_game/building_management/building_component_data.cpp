/*
 * Checks one component entry by handing the record it holds to the record_problem check for its
 * type, chosen at compile time.
 */
#include "core_game/building_management/building_component_data.hpp"

namespace tarn {

std::optional<std::string> component_problem(const BuildingComponentData& c) {
  return std::visit(
      [](const auto& r) -> std::optional<std::string> {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, Merger> || std::is_same_v<R, Splitter>) {
          return record_problem(r.buffer);
        } else if constexpr (std::is_same_v<R, LifterLevel1> || std::is_same_v<R, LowererLevel1>) {
          // The cast selects the check for the shared base, so lifters and lowerers obey the same
          // rules.
          return record_problem(static_cast<const LifterState&>(r));
        } else if constexpr (requires { record_problem(r); }) {
          return record_problem(r);
        } else {
          // A kind without a record_problem check counts as having no problem.
          return std::nullopt;
        }
      },
      c.value);
}

}  // namespace tarn
