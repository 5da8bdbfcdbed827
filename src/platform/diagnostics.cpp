#include "platform/diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/contract.h"

namespace nalvoro {
namespace {

// One lock for swapping the sink and for writing through it: a test's capture never sees half a
// line, and a swap never lands while a line is being written.
std::mutex& sink_lock() {
    static std::mutex lock;
    return lock;
}

DiagnosticSink& current_sink() {
    static DiagnosticSink sink = write_diagnostic_to_stderr;
    return sink;
}

// Device names and system texts end up in diagnostic lines as they come; a line feed in one
// would split the line, and an escape sequence would drive the terminal the log is read on.
// Control characters are therefore written as visible escapes.
bool has_control_character(std::string_view line) {
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return true;
        }
    }
    return false;
}

std::string with_visible_controls(std::string_view line) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(line.size() + 8);
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

void write_diagnostic_to_stderr(std::string_view line) {
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void print_diagnostic(std::string_view line) {
    std::string visible;
    if (has_control_character(line)) {
        visible = with_visible_controls(line);
        line = visible;
    }
    std::lock_guard guard(sink_lock());
    current_sink()(line);
}

DiagnosticSink replace_diagnostic_sink(DiagnosticSink sink) {
    std::lock_guard guard(sink_lock());
    if (!sink) {
        sink = write_diagnostic_to_stderr;
    }
    return std::exchange(current_sink(), std::move(sink));
}

void contract_broken(const char* sentence, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: %s\n", file, line, sentence);
    std::fflush(stderr);
    std::abort();
}

}  // namespace nalvoro
