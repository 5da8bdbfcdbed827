// Giving up on a sound server that hangs, for a program on its way out.
#pragma once

namespace nalvoro {

// Every wait of this process for the sound server ends now as if its time limit had run out, and
// every later one at once: the audio layer's and the endpoint services' requests fail instead of
// holding up a quit. For the end of the program only; nothing speaks to the server afterwards.
// Linux: the PulseAudio connections. Windows: nothing (Core Audio's calls cannot be cut short).
void abandon_sound_server_waits();
// Lets the waits run to their time limits again (tests).
void resume_sound_server_waits();

}  // namespace nalvoro
