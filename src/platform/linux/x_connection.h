// Trouble on a connection to the X server without Xlib's own answer to it, which is exit(1) from
// inside whatever call met it: the audio threads would run on into the libraries' exit code,
// the settings would not be saved and the cable would stay the default microphone.
//
// - A protocol error (a request the server refused) becomes a diagnostic line, "X hatası: ...",
//   and the call goes on; nothing in the program depends on such a request succeeding.
// - A lost connection (the server ended or crashed, the session dropped it) runs the display's
//   own handler, given below, on the thread that met it. Without one, and when it returns, every
//   later call on that display fails at once and the process goes on.
//
// Temporary handlers (GLFW's, the hot key's grab check) restore these when they are done.
#pragma once

#include <X11/Xlib.h>

namespace nalvoro {

// Called inside the Xlib call that met the loss of `display`'s connection, with `context`. It
// may end the process and never return; when it returns, the call fails and so does every later
// one on `display`.
using XConnectionLost = void (*)(Display* display, void* context);

// Installs the process-wide handlers (protocol errors, lost connections) and `on_lost` for
// `display`; nullptr leaves the display failing quietly. Call on the thread that uses `display`,
// right after opening it.
void handle_x_connection_trouble(Display* display, XConnectionLost on_lost = nullptr,
                                 void* context = nullptr);

}  // namespace nalvoro
