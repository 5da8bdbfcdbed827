// Windows side of server_waits.h: Core Audio's calls cannot be cut short from another thread.
#include "platform/server_waits.h"

namespace nalvoro {

void abandon_sound_server_waits() {}

void resume_sound_server_waits() {}

}  // namespace nalvoro
