// Shared view block and instance data of the 3D passes.
layout(std140, binding = 0) uniform View {
  mat4 view;
  mat4 proj;
  mat4 view_proj;
  mat4 inv_view_proj;
  vec4 camera_pos;
  vec4 sun_dir;     // xyz: towards the light; w: 1 when there is a sun
  vec4 sun_color;   // rgb: exposed illuminance; w: shadows on
  vec4 ambient;     // rgb: exposed ambient radiance
  vec4 fog_color;
  vec4 fog_params;  // start, end, enabled, exposure
  mat4 cascade_vp[4];
  vec4 cascade_far;
  vec4 shadow_params;  // cascades, depth bias, normal bias, texel size
  ivec4 counts;        // point lights
  vec4 point_pos_range[16];
  vec4 point_color[16];
  vec4 time_params;    // seconds
  vec4 screen;         // x: ambient occlusion on, y/z: 1 / target size
  vec4 fog_light;      // directional light colour of the fog (rgb linear, a strength)
  vec4 fog_extinction; // per-metre extinction (rgb), w: directional light exponent
  vec4 fog_inscatter;  // per-metre in-scattering (rgb), w: 1 atmospheric, 0 linear
} u_view;

// The shadow cascade holding view depth `depth`: the first whose far bound reaches it, the last one at most. The
// far bounds rise with the cascade, so that is the number of bounds `depth` lies beyond; a loop would read the
// block at an index that differs between pixels, which a software rasteriser fetches pixel by pixel.
int shadow_cascade(float depth) {
  int count = int(u_view.shadow_params.x);
  return int(count > 1 && depth > u_view.cascade_far[0]) + int(count > 2 && depth > u_view.cascade_far[1]) +
         int(count > 3 && depth > u_view.cascade_far[2]);
}

layout(std430, binding = 1) readonly buffer Instances { mat4 models[]; } u_instances;
layout(std430, binding = 2) readonly buffer Joints { mat4 joint_mats[]; } u_joints;
