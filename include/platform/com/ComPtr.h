// A counted interface reference: AddRef on copy, Release on reset and destruction. Attach and
// Detach move a reference in and out without counting; GetAddressOf and ReleaseAndGetAddressOf
// hand the slot to a function that fills an out-parameter.
#pragma once

#include <cstddef>
#include <utility>

#include "platform/com/Unknown.h"

// Every interface names its identifier through this trait, so that As and QueryInterface helpers
// need no IID at the call site. The macro specialises a global template: use it at global scope.
template <class T>
struct InterfaceTraits;

#define ONDREL_DECLARE_INTERFACE_ID(Interface, iid) \
  template <>                                       \
  struct InterfaceTraits<Interface> {               \
    static constexpr const IID& Id() { return iid; } \
  }

ONDREL_DECLARE_INTERFACE_ID(IUnknown, IID_IUnknown);
ONDREL_DECLARE_INTERFACE_ID(IClassFactory, IID_IClassFactory);

template <class T>
constexpr const IID& IidOf() {
  return InterfaceTraits<T>::Id();
}

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference on p.
  ComPtr(T* p) : m_ptr(p) { InternalAddRef(); }
  ComPtr(const ComPtr& other) : m_ptr(other.m_ptr) { InternalAddRef(); }
  ComPtr(ComPtr&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
  template <class U>
  ComPtr(const ComPtr<U>& other) : m_ptr(other.Get()) { InternalAddRef(); }
  ~ComPtr() { InternalRelease(); }

  ComPtr& operator=(T* p) {
    if (p) p->AddRef();
    T* old = std::exchange(m_ptr, p);
    if (old) old->Release();
    return *this;
  }
  ComPtr& operator=(const ComPtr& other) { return *this = other.m_ptr; }
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      T* old = std::exchange(m_ptr, std::exchange(other.m_ptr, nullptr));
      if (old) old->Release();
    }
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  T* Get() const { return m_ptr; }
  T* operator->() const { return m_ptr; }
  T& operator*() const { return *m_ptr; }
  explicit operator bool() const { return m_ptr != nullptr; }

  // Adopts a reference the caller already owns (no AddRef).
  void Attach(T* p) {
    T* old = std::exchange(m_ptr, p);
    if (old) old->Release();
  }
  // Gives up the reference without releasing it; the caller owns it now.
  [[nodiscard]] T* Detach() { return std::exchange(m_ptr, nullptr); }
  // Releases the held reference.
  ULONG Reset() {
    T* old = std::exchange(m_ptr, nullptr);
    return old ? old->Release() : 0;
  }
  // The slot, for a function that fills an out-parameter. The slot must be empty: filling a
  // non-empty one would leak the old reference, so use ReleaseAndGetAddressOf then.
  T** GetAddressOf() { return &m_ptr; }
  T** ReleaseAndGetAddressOf() {
    Reset();
    return &m_ptr;
  }
  // For out-parameters typed void** (QueryInterface style).
  void** ReleaseAndGetVoidAddressOf() { return reinterpret_cast<void**>(ReleaseAndGetAddressOf()); }

  // Adds a reference for an out-parameter; a null out pointer is E_POINTER.
  HRESULT CopyTo(T** out) const {
    if (!out) return E_POINTER;
    *out = m_ptr;
    if (m_ptr) m_ptr->AddRef();
    return S_OK;
  }
  template <class U>
  HRESULT As(ComPtr<U>* out) const {
    if (!out) return E_POINTER;
    if (!m_ptr) {
      out->Reset();
      return E_POINTER;
    }
    return m_ptr->QueryInterface(IidOf<U>(), out->ReleaseAndGetVoidAddressOf());
  }
  HRESULT QueryInterface(REFIID riid, void** out) const {
    if (!out) return E_POINTER;
    if (!m_ptr) {
      *out = nullptr;
      return E_POINTER;
    }
    return m_ptr->QueryInterface(riid, out);
  }

  void Swap(ComPtr& other) noexcept { std::swap(m_ptr, other.m_ptr); }

  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.m_ptr == b.m_ptr; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.m_ptr == nullptr; }

 private:
  void InternalAddRef() const {
    if (m_ptr) m_ptr->AddRef();
  }
  void InternalRelease() {
    T* old = std::exchange(m_ptr, nullptr);
    if (old) old->Release();
  }

  T* m_ptr = nullptr;
};

// Out-parameter helper in the getter_AddRefs manner: Foo(OutPtr(ptr)) releases what ptr held
// and lets Foo fill it.
template <class T>
T** OutPtr(ComPtr<T>& ptr) {
  return ptr.ReleaseAndGetAddressOf();
}
template <class T>
void** OutVoid(ComPtr<T>& ptr) {
  return ptr.ReleaseAndGetVoidAddressOf();
}
