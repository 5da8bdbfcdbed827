// Windows side of process_end.h: TerminateProcess, since ExitProcess would still run the detach
// code of every library (the audio drivers' among them) beside the stuck thread.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/process_end.h"

namespace nalvoro {

void end_process_now(int exit_code) {
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));
    std::_Exit(exit_code);  // not reached
}

}  // namespace nalvoro
