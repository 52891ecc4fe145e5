#include "platform/ThreadIdentity.h"

#include <atomic>

namespace ondrel {
namespace {

std::atomic<DWORD> g_nextThreadId{1};
thread_local DWORD t_threadId = 0;

}  // namespace

DWORD CurrentThreadId() {
  if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(1);
  return t_threadId;
}

DWORD AllocateThreadId() { return g_nextThreadId.fetch_add(1); }

void AdoptThreadId(DWORD id) { t_threadId = id; }

}  // namespace ondrel
