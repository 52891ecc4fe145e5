// The apartment object shared by the apartment code, the proxies and marshalling: a thread's
// queue of calls posted from other threads, and its table of stubs (the interface pointers it
// keeps for proxies and marshalled packets elsewhere).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/ThreadCheck.h"
#include "platform/com/Apartment.h"

// One call posted to an apartment: a waited call or posted work.
struct CallRecord {
  std::function<HRESULT()> call;  // waited calls
  std::function<void()> work;     // posted work
  HANDLE done = nullptr;          // null for posted work
  HRESULT result = RPC_E_DISCONNECTED;
  CallRecord() = default;
  CallRecord(const CallRecord&) = delete;
  CallRecord& operator=(const CallRecord&) = delete;
  ~CallRecord();
  // Records the result and wakes the waiting caller, who may read it from then on. Called once,
  // by whoever takes the record out of the table (the owner running it or its teardown failing it).
  void Complete(HRESULT status);
};

struct Stub {
  IUnknown* target = nullptr;  // one counted reference, released on the owner's thread
  IID iid{};
  bool claimed = false;  // a marshalled packet names it until it is unmarshalled
};

class Apartment {
 public:
  explicit Apartment(unsigned long long id);

  unsigned long long Id() const { return m_id; }
  DWORD ThreadId() const { return m_owner.Thread(); }
  bool OnOwnerThread() const { return m_owner.IsCurrent(); }
  bool Alive();

  // Creates the message-only window that calls are posted to.
  bool Start();

  // Queues a record and posts its message; false when the apartment has ended (record untouched).
  bool Enqueue(const std::shared_ptr<CallRecord>& record, unsigned long long* queuedAs = nullptr);
  // Takes a queued record back before it runs; false when it is running or done already.
  bool Cancel(unsigned long long number);
  // Owner's thread only, from the window procedure.
  void RunPending(unsigned long long number);

  // Zero when the apartment has ended.
  unsigned long long AddStub(IUnknown* target, const IID& iid, bool claimed);
  // Turns a marshalled stub into a held one; false when it is unknown or already unmarshalled.
  bool ClaimStub(unsigned long long number, IID* iid);
  // Owner's thread only.
  IUnknown* StubTarget(unsigned long long number);
  IUnknown* TakeStub(unsigned long long number);
  void ReleaseStub(unsigned long long number);

  // The last CoUninitialize: fail what waits, release what is held, on this thread. At thread
  // exit the window layer's per-thread state may already be gone, so the window is left to it.
  void End(bool destroyWindow = true);

  int m_initCount = 0;  // owner's thread only

 private:
  const unsigned long long m_id;
  const ThreadOwner m_owner;
  // Everything below is shared with the threads that post calls or unmarshal, under m_mutex;
  // stub targets are dereferenced on the owner's thread only.
  HWND m_window = nullptr;
  std::mutex m_mutex;
  bool m_alive = true;
  unsigned long long m_nextNumber = 1;
  std::unordered_map<unsigned long long, std::shared_ptr<CallRecord>> m_pending;
  std::map<unsigned long long, Stub> m_stubs;
};

// The live apartment with that number, or null.
ApartmentRef FindApartment(unsigned long long id);
