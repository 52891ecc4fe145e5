// The pause a ReplyPause in scope asks of the calling thread's next call to another apartment,
// for the apartment's call machinery, which takes it for that one call.
#pragma once

#include "platform/com/CallPause.h"

struct PendingPause {
  DWORD milliseconds = 0;             // none when 0
  PauseInterrupt* interrupt = nullptr;  // what ends the pause early, if anything
};

// The calling thread's pending pause, cleared: later calls pause only under a ReplyPause of
// their own.
PendingPause TakePendingPause();
