// Linux side of x_connection.h. Xlib 1.7 and later call a display's "exit handler" after the
// process-wide I/O error handler and, when it returns, let the failing call return too; every
// later call on that display then fails at once.
#include "platform/linux/x_connection.h"

#include <array>
#include <cstdio>
#include <string>

#include "platform/diagnostics.h"

namespace nalvoro {
namespace {

int report_protocol_error(Display* display, XErrorEvent* error) {
    // Only Xlib's local error database is read here: a handler must not talk to the server.
    std::array<char, 160> text{};
    XGetErrorText(display, error->error_code, text.data(), static_cast<int>(text.size()));
    std::array<char, 80> request{};
    std::snprintf(request.data(), request.size(), " (request %u.%u, resource 0x%lx)",
                  static_cast<unsigned>(error->request_code),
                  static_cast<unsigned>(error->minor_code), error->resourceid);
    print_diagnostic(std::string("X hatası: ") + text.data() + request.data());
    return 0;
}

// Quiet: the display's own handler, which runs next, tells what the loss means.
int note_lost_connection(Display*) { return 0; }

void keep_failing_quietly(Display*, void*) {}

}  // namespace

void handle_x_connection_trouble(Display* display, XConnectionLost on_lost, void* context) {
    XSetErrorHandler(report_protocol_error);
    XSetIOErrorHandler(note_lost_connection);
    XSetIOErrorExitHandler(display, on_lost != nullptr ? on_lost : keep_failing_quietly, context);
}

}  // namespace nalvoro
