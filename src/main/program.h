// The program behind the process entry: takes the whole argument list (program path first) and
// returns the process exit code.
#pragma once

#include <span>
#include <string_view>

#include "winmic/endpoint_services.h"

namespace nalvoro {

// Runs the program with this platform's endpoint services.
int run_program(std::span<const std::string_view> args);

// The same with the endpoint services given. The maintenance options come before anything else
// starts and end the program: "--restore-mic" restores the saved default microphone (exit code
// 0; when given, "--brand-cable" is not looked at), else "--brand-cable" renames the cable's
// endpoints (exit code = endpoints renamed). Options match whole arguments exactly, anywhere in
// the list, the program path included.
int run_program(std::span<const std::string_view> args, EndpointServices& services);

}  // namespace nalvoro
