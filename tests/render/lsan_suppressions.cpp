// Allocations the system libraries behind a window keep for the life of the process (D-Bus's
// connection state, opened by SDL's X11 driver); the leak checker would report them at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
