// Diagnostic lines on the standard error stream. Each line is written with one call, so lines
// from different threads do not interleave within a line.
#pragma once

#include <functional>
#include <string_view>

namespace nalvoro {

// Where a component's diagnostic lines go; the line comes without its newline. Tests capture it.
using DiagnosticSink = std::function<void(std::string_view line)>;

// Writes `line` and a newline to the standard error stream.
void print_diagnostic(std::string_view line);

}  // namespace nalvoro
