// The system's D-Bus and X11/Mesa libraries keep process-lifetime allocations that SDL's video start-up makes;
// they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libX11.so\nleak:libGLX_mesa.so\nleak:swrast_dri.so\nleak:libLLVM\n";
}
