// Thread identities: the small, non-zero number each thread is known by everywhere in the
// platform, from its message queue to the checks of who owns a piece of state. A thread started
// through the platform is given its number before it runs; any other thread takes the next free
// one the first time it asks. Internal to the platform library.
#pragma once

#include "platform/WinTypes.h"

namespace ondrel {

DWORD CurrentThreadId();
// A number for a thread about to be started, which takes it with AdoptThreadId before it runs.
DWORD AllocateThreadId();
void AdoptThreadId(DWORD id);

}  // namespace ondrel
