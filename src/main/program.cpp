#include "main/program.h"

#include <cstdio>

#include "main/version.h"

namespace nalvoro {

int run_program(std::span<const std::string_view> args) {
    (void)args;
    // Until the shell exists the program only names itself.
    std::printf("%s %s\n", kProductName, kVersion);
    return 0;
}

}  // namespace nalvoro
