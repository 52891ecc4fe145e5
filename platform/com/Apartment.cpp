// Single-threaded apartments on top of the window layer's queues: each apartment owns a
// message-only window; a call from another thread is a record in the apartment's pending table
// plus a posted message naming it, and whoever takes the record out of the table (the owner
// running it, or the owner's teardown failing it) completes it exactly once.
#include "platform/com/Apartment.h"

#include <algorithm>
#include <utility>

#include "platform/Allocation.h"
#include "platform/com/ApartmentObject.h"
#include "platform/user/User.h"

namespace {

constexpr UINT WM_APARTMENT_CALL = WM_USER + 0x0A01;  // wParam: the pending call's number
constexpr char ApartmentWindowClass[] = "OndrelApartmentWindow";

}  // namespace

CallRecord::~CallRecord() {
  if (done) CloseHandle(done);
}

void CallRecord::Complete(HRESULT status) {
  result = status;
  if (done) SetEvent(done);
}

Apartment::Apartment(unsigned long long id) : m_id(id) {}

bool Apartment::Alive() {
  std::lock_guard lock(m_mutex);
  return m_alive;
}

bool Apartment::Start() {
  m_window = CreateWindowEx(0, ApartmentWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  return m_window != nullptr;
}

bool Apartment::Enqueue(const std::shared_ptr<CallRecord>& record, unsigned long long* queuedAs) {
  unsigned long long number;
  HWND window;
  {
    std::lock_guard lock(m_mutex);
    if (!m_alive) return false;
    number = m_nextNumber++;
    m_pending.emplace(number, record);
    window = m_window;
  }
  if (!PostMessage(window, WM_APARTMENT_CALL, static_cast<WPARAM>(number), 0)) {
    std::lock_guard lock(m_mutex);
    if (m_pending.erase(number)) return false;
    // Teardown took it meanwhile and completes it.
  }
  if (queuedAs) *queuedAs = number;
  return true;
}

bool Apartment::Cancel(unsigned long long number) {
  std::lock_guard lock(m_mutex);
  return m_pending.erase(number) > 0;
}

void Apartment::RunPending(unsigned long long number) {
  ONDREL_CHECK_THREAD(m_owner);
  std::shared_ptr<CallRecord> record;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_pending.find(number);
    if (it == m_pending.end()) return;
    record = std::move(it->second);
    m_pending.erase(it);
  }
  HRESULT result = S_OK;
  try {
    if (record->call)
      result = record->call();
    else if (record->work)
      record->work();
  } catch (...) {
    // Nothing may unwind through the message loop.
    result = E_UNEXPECTED;
  }
  record->Complete(result);
}

unsigned long long Apartment::AddStub(IUnknown* target, const IID& iid, bool claimed) {
  std::lock_guard lock(m_mutex);
  if (!m_alive) return 0;
  const unsigned long long number = m_nextNumber++;
  m_stubs.emplace(number, Stub{target, iid, claimed});
  return number;
}

bool Apartment::ClaimStub(unsigned long long number, IID* iid) {
  std::lock_guard lock(m_mutex);
  auto it = m_stubs.find(number);
  if (!m_alive || it == m_stubs.end() || it->second.claimed) return false;
  it->second.claimed = true;
  *iid = it->second.iid;
  return true;
}

IUnknown* Apartment::StubTarget(unsigned long long number) {
  ONDREL_CHECK_THREAD(m_owner);
  std::lock_guard lock(m_mutex);
  auto it = m_stubs.find(number);
  return it == m_stubs.end() ? nullptr : it->second.target;
}

IUnknown* Apartment::TakeStub(unsigned long long number) {
  ONDREL_CHECK_THREAD(m_owner);
  std::lock_guard lock(m_mutex);
  auto it = m_stubs.find(number);
  if (it == m_stubs.end()) return nullptr;
  IUnknown* target = it->second.target;
  m_stubs.erase(it);
  return target;
}

void Apartment::ReleaseStub(unsigned long long number) {
  if (IUnknown* target = TakeStub(number)) target->Release();
}

void Apartment::End(bool destroyWindow) {
  ONDREL_CHECK_THREAD(m_owner);
  std::unordered_map<unsigned long long, std::shared_ptr<CallRecord>> pending;
  std::map<unsigned long long, Stub> stubs;
  HWND window;
  {
    std::lock_guard lock(m_mutex);
    m_alive = false;
    pending.swap(m_pending);
    stubs.swap(m_stubs);
    window = std::exchange(m_window, nullptr);
  }
  for (auto& [number, record] : pending) record->Complete(RPC_E_DISCONNECTED);
  pending.clear();
  for (auto& [number, stub] : stubs) stub.target->Release();
  if (window && destroyWindow) DestroyWindow(window);
}

namespace {

struct ApartmentTable {
  std::mutex mutex;
  unsigned long long nextApartment = 1;
  std::unordered_map<unsigned long long, std::weak_ptr<Apartment>> apartments;
};
// Never destroyed: threads end their apartments during the process's exit, after static objects
// of this library may already be gone.
ApartmentTable& GetApartmentTable() {
  static ApartmentTable* table = new ApartmentTable;
  return *table;
}

void ForgetApartment(unsigned long long id) {
  ApartmentTable& table = GetApartmentTable();
  std::lock_guard lock(table.mutex);
  table.apartments.erase(id);
}

// The thread's apartment. If a thread ends without uninitialising, its apartment still ends
// cleanly so that nobody waits for it forever.
struct ThreadApartment {
  ApartmentRef apartment;
  ~ThreadApartment() {
    if (apartment) {
      apartment->End(false);
      ForgetApartment(apartment->Id());
    }
  }
};
thread_local ThreadApartment t_apartment;

LRESULT ApartmentWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_APARTMENT_CALL) {
    if (ApartmentRef apartment = t_apartment.apartment) apartment->RunPending(static_cast<unsigned long long>(wp));
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

bool RegisterApartmentClass() {
  static const bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = &ApartmentWindowProc;
    wc.lpszClassName = ApartmentWindowClass;
    return RegisterClass(&wc) != 0;
  }();
  return registered;
}

}  // namespace

ApartmentRef FindApartment(unsigned long long id) {
  ApartmentTable& table = GetApartmentTable();
  std::lock_guard lock(table.mutex);
  auto it = table.apartments.find(id);
  return it == table.apartments.end() ? nullptr : it->second.lock();
}

// ---- initialisation

HRESULT CoInitializeEx(LPVOID, DWORD coinit) {
  const bool multithreaded = (coinit & COINIT_APARTMENTTHREADED) == 0;
  if (ApartmentRef current = t_apartment.apartment) {
    if (multithreaded) return RPC_E_CHANGED_MODE;
    ++current->m_initCount;
    return S_FALSE;
  }
  // Objects here live on one thread each; there is no multithreaded apartment to join.
  if (multithreaded) return E_NOTIMPL;
  if (!RegisterApartmentClass()) return E_FAIL;
  ApartmentRef apartment;
  HRESULT hr = TryAllocate([&] {
    ApartmentTable& table = GetApartmentTable();
    std::lock_guard lock(table.mutex);
    apartment = std::make_shared<Apartment>(table.nextApartment++);
    table.apartments.emplace(apartment->Id(), apartment);
  });
  if (FAILED(hr)) return hr;
  if (!apartment->Start()) {
    ForgetApartment(apartment->Id());
    return E_FAIL;
  }
  apartment->m_initCount = 1;
  t_apartment.apartment = std::move(apartment);
  return S_OK;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  ApartmentRef current = t_apartment.apartment;
  if (!current) return;
  if (--current->m_initCount > 0) return;
  current->End();
  ForgetApartment(current->Id());
  t_apartment.apartment.reset();
}

ApartmentRef CurrentApartment() { return t_apartment.apartment; }

bool IsApartmentAlive(const ApartmentRef& apartment) { return apartment && apartment->Alive(); }

// ---- calls

HRESULT ApartmentCall(const ApartmentRef& owner, const std::function<HRESULT()>& call) {
  if (!owner) return E_INVALIDARG;
  if (owner->OnOwnerThread()) return owner->Alive() ? call() : RPC_E_DISCONNECTED;
  std::shared_ptr<CallRecord> record;
  HRESULT hr = TryAllocate([&] {
    record = std::make_shared<CallRecord>();
    record->call = call;
  });
  if (FAILED(hr)) return hr;
  record->done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  if (!record->done) return E_OUTOFMEMORY;
  unsigned long long number = 0;
  if (!owner->Enqueue(record, &number)) return RPC_E_DISCONNECTED;
  // An apartment keeps serving its own queue while it waits, so a call back into it (or any
  // other call posted to it) cannot deadlock against this one.
  const bool served = CurrentApartment() ? WaitWithMessageLoop(record->done) != FALSE
                                         : WaitForSingleObject(record->done, INFINITE) == WAIT_OBJECT_0;
  if (!served) {
    // The call refers to the caller's frame: it must not run after we return.
    if (owner->Cancel(number)) return E_FAIL;
    WaitForSingleObject(record->done, INFINITE);
  }
  return record->result;
}

bool ApartmentPost(const ApartmentRef& owner, std::function<void()> work) {
  if (!owner) return false;
  std::shared_ptr<CallRecord> record;
  if (FAILED(TryAllocate([&] {
        record = std::make_shared<CallRecord>();
        record->work = std::move(work);
      })))
    return false;
  return owner->Enqueue(record);
}

BOOL WaitWithMessageLoop(HANDLE handle) {
  bool quit = false;
  WPARAM quitCode = 0;
  BOOL result = FALSE;
  for (;;) {
    const DWORD wake = MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT);
    if (wake == WAIT_OBJECT_0) {
      result = TRUE;
      break;
    }
    if (wake != WAIT_OBJECT_0 + 1) break;
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = true;
        quitCode = msg.wParam;
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    if (WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) {
      result = TRUE;
      break;
    }
  }
  // The host's own loop must still see the quit request.
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
  return result;
}
