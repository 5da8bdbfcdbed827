// Ending the process at once, for a quit that cannot wait for a thread stuck in a system call.
#pragma once

namespace nalvoro {

// Flushes the standard streams and ends the process with `exit_code`, running no exit handlers,
// static destructors or (Windows) library detach code, which could meet the stuck thread's state.
[[noreturn]] void end_process_now(int exit_code);

}  // namespace nalvoro
