// The program's diagnostic lines. Every component writes them through `print_diagnostic`, which
// hands each line whole to one process-wide sink: the standard error stream unless a test has
// put a capture in its place.
#pragma once

#include <functional>
#include <string_view>

namespace nalvoro {

// Receives one diagnostic line, without its newline.
using DiagnosticSink = std::function<void(std::string_view line)>;

// Writes `line` to the current sink. Calls are serialised, so lines from different threads never
// interleave within a line. Control characters (a line feed in a device name, an escape
// sequence) reach the sink as visible escapes such as "\n" and "\x1b", so a line stays one line.
void print_diagnostic(std::string_view line);

// Writes `line` and a newline to the standard error stream with one call: the default sink.
void write_diagnostic_to_stderr(std::string_view line);

// Makes `sink` the process-wide sink (an empty one restores the default) and returns the one it
// replaces. A sink runs under the lock that serialises lines, so it must not call
// `print_diagnostic` itself.
DiagnosticSink replace_diagnostic_sink(DiagnosticSink sink);

}  // namespace nalvoro
