// The program behind the process entry: takes the whole argument list (program path first) and
// returns the process exit code.
#pragma once

#include <span>
#include <string_view>

namespace nalvoro {

int run_program(std::span<const std::string_view> args);

}  // namespace nalvoro
