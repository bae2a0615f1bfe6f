/*
 * Measures frame time, frame rate and entity count, and hands them to a full-screen shader pass. A
 * system in First writes PerformanceStats; the pass's callback reads them per camera together with
 * PerformanceOverlay, whose flag starts from the plugin's and switches the drawing while measuring
 * goes on.
 */
#include "render/overlay.hpp"

#include "render/render.hpp"

namespace tw::render {

void PerformanceOverlayPlugin::build(app::App& app) {
  app.init_resource<PerformanceStats>();
  app.insert_resource(PerformanceOverlay{visible});
  app.init_resource<RenderGraph>();
  app.world().resource_mut<RenderGraph>().passes.push_back(FullscreenPass{
      "performance_overlay", PassStage::EndOfPostProcessing, "shaders/perf_overlay.glsl", {},
      [](const ecs::World& w, ecs::Entity) -> std::optional<std::array<glm::vec4, 4>> {
        const auto* o = w.get_resource<PerformanceOverlay>();
        const auto* s = w.get_resource<PerformanceStats>();
        if (!o || !s || !o->visible) return std::nullopt;
        return std::array<glm::vec4, 4>{glm::vec4(static_cast<float>(s->frame_time_ms), static_cast<float>(s->fps),
                                                  static_cast<float>(s->entity_count), o->scale)};
      }});
  // Before the render system in Last, so the numbers drawn are this frame's.
  app.add_systems(app::First, [](ecs::World& w) {
    double dt = w.get_resource<app::Time<app::Real>>() ? w.resource<app::Time<app::Real>>().delta_secs_f64() : 0.0;
    auto& s = w.resource_mut<PerformanceStats>();
    ++s.frames;
    if (dt > 0) {
      // The counter was raised above, so frames 1 and 2 take the raw time; later an average of 10
      // ms and a 20 ms frame give 11 ms, about 91 fps.
      double ms = dt * 1000.0;
      // Exponential smoothing keeps the numbers readable at high frame rates.
      s.frame_time_ms = s.frames <= 2 ? ms : s.frame_time_ms * 0.9 + ms * 0.1;
      s.fps = s.frame_time_ms > 0 ? 1000.0 / s.frame_time_ms : 0.0;
    }
    s.entity_count = w.entity_count();
  });
}

}  // namespace tw::render
