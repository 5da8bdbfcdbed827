#include "engine/diagnostics.h"

#include <cstdio>
#include <string>

namespace nalvoro {

void print_diagnostic(std::string_view line) {
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace nalvoro
