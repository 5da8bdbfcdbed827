// Linux side of process_end.h.
#include <unistd.h>

#include <cstdio>

#include "platform/process_end.h"

namespace nalvoro {

void end_process_now(int exit_code) {
    std::fflush(nullptr);
    ::_exit(exit_code);
}

}  // namespace nalvoro
