// nalvoro-denoise-file: runs a 48 kHz mono WAV file through the per-hop chain, hop by hop, as the
// worker would, and writes the result as a 48 kHz mono 32-bit float WAV file of the same length.
// The output is the stream as it comes out of the chain, one hop (480 samples) late.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace nalvoro {

// Exit codes of run_denoise_file.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;   // the model did not load or the output was not written
inline constexpr int kExitRefused = 2;  // bad arguments or an input that is refused; no output

// `args` without the program name: IN.wav OUT.wav [--model PATH] [--denoise-only]. Progress
// goes to `out`, whose last line is the median and 99th-percentile time per hop in
// microseconds; errors and diagnostics go to `err`.
int run_denoise_file(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace nalvoro
