// Implementing objects: a reference-counting root, one interface table per class walked by one
// shared QueryInterface, plain and aggregated object wrappers, a class factory, and the module's
// object and lock counts that decide whether the module may be unloaded.
//
// A class lists its interfaces and derives from ComObjectRoot:
//
//   class CThing : public ComObjectRoot, public IThing, public IOther {
//    public:
//     ONDREL_BEGIN_INTERFACE_TABLE(CThing)
//       ONDREL_INTERFACE_ENTRY(IThing)
//       ONDREL_INTERFACE_ENTRY(IOther)
//     ONDREL_END_INTERFACE_TABLE()
//     STDMETHOD(...)  // the interfaces' own members
//    protected:
//     ~CThing() = default;
//   };
//
// and is created as ComObject<CThing> (alone) or ComAggObject<CThing> (inside an outer object),
// normally through CreateComInstance<CThing> or ComClassFactory<CThing>. The wrappers supply
// IUnknown; the class itself never does. Each interface names its identifier once, at global
// scope, with ONDREL_DECLARE_INTERFACE_ID(IThing, IID_IThing) (or the entry spells it out with
// ONDREL_INTERFACE_ENTRY_IID). The first entry is the object's IUnknown identity.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/Allocation.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"

// ---- interface tables

struct QITableEntry {
  const IID* iid;         // null ends the table
  std::ptrdiff_t offset;  // from the object's start to the interface's vtable pointer
};

// Offset of Interface inside Class, measured on a fake address: no object is touched.
template <class Class, class Interface>
std::ptrdiff_t InterfaceOffset() {
  constexpr std::uintptr_t base = 0x10000;
  return static_cast<std::ptrdiff_t>(
      reinterpret_cast<std::uintptr_t>(static_cast<Interface*>(reinterpret_cast<Class*>(base))) - base);
}

// Walks a table: IUnknown is served by the first entry (so every interface's IUnknown is the
// same identity), any other IID by its entry. AddRefs the result through it. On failure *ppv is
// null and the result E_NOINTERFACE.
HRESULT QueryInterfaceFromTable(void* object, const QITableEntry* table, REFIID riid, void** ppv);

#define ONDREL_BEGIN_INTERFACE_TABLE(Class)                   \
  using InterfaceTableClass = Class;                          \
  static const QITableEntry* InterfaceTable() {               \
    static const QITableEntry table[] = {
#define ONDREL_INTERFACE_ENTRY(Interface) \
  {&IidOf<Interface>(), InterfaceOffset<InterfaceTableClass, Interface>()},
// With the identifier spelled out, for interfaces that declare no InterfaceTraits.
#define ONDREL_INTERFACE_ENTRY_IID(iid, Interface) {&(iid), InterfaceOffset<InterfaceTableClass, Interface>()},
// An interface reached through one of several bases that all derive from it.
#define ONDREL_INTERFACE_ENTRY_VIA(Interface, Via) \
  {&IidOf<Interface>(), InterfaceOffset<InterfaceTableClass, Via>()},
#define ONDREL_END_INTERFACE_TABLE() \
  {nullptr, 0}                       \
  }                                  \
  ;                                  \
  return table;                      \
  }

// ---- module counts

// The objects and locks of one module. Each module built with hidden symbols gets its own copy of
// this function's counts; hosts and tests linking the platform share the default one.
class ComModule {
 public:
  LONG Lock() { return ++m_locks; }
  LONG Unlock() { return --m_locks; }
  LONG ObjectCreated() { return ++m_objects; }
  LONG ObjectDestroyed() { return --m_objects; }
  LONG LockCount() const { return m_locks.load(); }
  LONG ObjectCount() const { return m_objects.load(); }
  // What DllCanUnloadNow answers: S_OK when no object and no lock exists, else S_FALSE.
  HRESULT CanUnloadNow() const { return (m_locks.load() == 0 && m_objects.load() == 0) ? S_OK : S_FALSE; }

 private:
  std::atomic<LONG> m_locks{0};
  std::atomic<LONG> m_objects{0};
};

inline ComModule& CurrentComModule() {
  static ComModule module;
  return module;
}

// ---- reference-counting root

class ComObjectRoot {
 public:
  ComObjectRoot(const ComObjectRoot&) = delete;
  ComObjectRoot& operator=(const ComObjectRoot&) = delete;

  // Run once after construction, with a reference held; a failure destroys the object and is the
  // creation's result. FinalRelease runs just before destruction.
  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}

 protected:
  ComObjectRoot() = default;
  ~ComObjectRoot() = default;

  ULONG InternalAddRef() { return ++m_refCount; }
  ULONG InternalRelease() { return --m_refCount; }
  ULONG RefCountForTests() const { return m_refCount.load(); }

  // The outer object when aggregated, else null.
  IUnknown* OuterUnknown() const { return m_outer; }
  void SetOuterUnknown(IUnknown* outer) { m_outer = outer; }
  // The object's identity as its peers must see it: the outer object when aggregated, else the
  // object's own IUnknown. Not counted.
  IUnknown* GetControllingUnknown() const { return m_outer ? m_outer : m_self; }
  void SetSelfUnknown(IUnknown* self) { m_self = self; }

  // Delegation to the outer object, for aggregated use.
  HRESULT OuterQueryInterface(REFIID riid, void** ppv) { return m_outer->QueryInterface(riid, ppv); }
  ULONG OuterAddRef() { return m_outer->AddRef(); }
  ULONG OuterRelease() { return m_outer->Release(); }

 private:
  std::atomic<ULONG> m_refCount{0};
  IUnknown* m_outer = nullptr;  // not counted: the outer object owns us
  IUnknown* m_self = nullptr;   // not counted: ourselves
};

// The IUnknown of an object through its table's first entry.
template <class Base>
IUnknown* TableIdentity(Base* object) {
  return reinterpret_cast<IUnknown*>(reinterpret_cast<char*>(object) + Base::InterfaceTable()[0].offset);
}

// ---- wrappers

// A stand-alone object: IUnknown counted on the object itself; counts in the module unless
// CountInModule is false (class factories and other objects that must not keep a module alive).
template <class Base, bool CountInModule = true>
class ComObject final : public Base {
 public:
  template <class... Args>
  explicit ComObject(Args&&... args) : Base(static_cast<Args&&>(args)...) {
    this->SetSelfUnknown(TableIdentity(static_cast<Base*>(this)));
    if constexpr (CountInModule) CurrentComModule().ObjectCreated();
  }

  // Creates one with a zero count; the caller AddRefs (or deletes it through Release after an
  // AddRef). FinalConstruct has run.
  static HRESULT CreateInstance(ComObject** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Constructors do not fail, but the members they build may run out of memory; no exception
    // may reach the caller.
    ComObject* object = nullptr;
    HRESULT hr = TryAllocate([&] { object = new (std::nothrow) ComObject(); });
    if (FAILED(hr)) return hr;
    if (!object) return E_OUTOFMEMORY;
    object->InternalAddRef();
    hr = object->FinalConstruct();
    object->InternalRelease();
    if (FAILED(hr)) {
      delete object;
      return hr;
    }
    *out = object;
    return S_OK;
  }

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    return QueryInterfaceFromTable(static_cast<Base*>(this), Base::InterfaceTable(), riid, ppv);
  }
  STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
  STDMETHOD_(ULONG, Release)() override {
    ULONG count = this->InternalRelease();
    if (count == 0) {
      // Guard against a FinalRelease that AddRefs and Releases again.
      this->InternalAddRef();
      this->FinalRelease();
      delete this;
    }
    return count;
  }

 private:
  ~ComObject() {
    if constexpr (CountInModule) CurrentComModule().ObjectDestroyed();
  }
};

template <class Base>
using ComObjectNoLock = ComObject<Base, false>;

// The inner part of an aggregate: its interfaces' IUnknown members go to the outer object.
template <class Base>
class ComContainedObject final : public Base {
 public:
  explicit ComContainedObject(IUnknown* outer) { this->SetOuterUnknown(outer); }
  ~ComContainedObject() = default;

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override { return this->OuterQueryInterface(riid, ppv); }
  STDMETHOD_(ULONG, AddRef)() override { return this->OuterAddRef(); }
  STDMETHOD_(ULONG, Release)() override { return this->OuterRelease(); }

  // The non-delegating lookup the aggregate's own unknown uses.
  HRESULT InnerQueryInterface(REFIID riid, void** ppv) {
    return QueryInterfaceFromTable(static_cast<Base*>(this), Base::InterfaceTable(), riid, ppv);
  }
  using Base::FinalConstruct;
  using Base::FinalRelease;
};

// An aggregated object: this IUnknown is the non-delegating inner unknown the outer object keeps;
// every other interface delegates its IUnknown to the outer object.
template <class Base>
class ComAggObject final : public IUnknown {
 public:
  explicit ComAggObject(IUnknown* outer) : m_contained(outer) { CurrentComModule().ObjectCreated(); }

  static HRESULT CreateInstance(IUnknown* outer, ComAggObject** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!outer) return E_INVALIDARG;
    ComAggObject* object = nullptr;
    HRESULT hr = TryAllocate([&] { object = new (std::nothrow) ComAggObject(outer); });
    if (FAILED(hr)) return hr;
    if (!object) return E_OUTOFMEMORY;
    object->m_refCount = 1;
    hr = object->m_contained.FinalConstruct();
    object->m_refCount = 0;
    if (FAILED(hr)) {
      delete object;
      return hr;
    }
    *out = object;
    return S_OK;
  }

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return m_contained.InnerQueryInterface(riid, ppv);
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++m_refCount; }
  STDMETHOD_(ULONG, Release)() override {
    ULONG count = --m_refCount;
    if (count == 0) {
      m_refCount = 1;
      m_contained.FinalRelease();
      delete this;
    }
    return count;
  }

  Base* Contained() { return &m_contained; }

 private:
  ~ComAggObject() { CurrentComModule().ObjectDestroyed(); }

  std::atomic<ULONG> m_refCount{0};
  ComContainedObject<Base> m_contained;
};

// A class refuses aggregation by declaring `static constexpr bool SupportsAggregation = false;`.
template <class T>
constexpr bool ClassSupportsAggregation() {
  if constexpr (requires { T::SupportsAggregation; })
    return T::SupportsAggregation;
  else
    return true;
}

// Creates an object of class T and returns its riid interface. With an outer unknown only
// IUnknown may be asked for (the inner unknown goes to the outer object); anything else, or an
// outer unknown for a class that refuses aggregation, is CLASS_E_NOAGGREGATION.
template <class T>
HRESULT CreateComInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) {
    if (!ClassSupportsAggregation<T>() || !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    ComAggObject<T>* object = nullptr;
    HRESULT hr = ComAggObject<T>::CreateInstance(outer, &object);
    if (FAILED(hr)) return hr;
    object->AddRef();
    hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }
  ComObject<T>* object = nullptr;
  HRESULT hr = ComObject<T>::CreateInstance(&object);
  if (FAILED(hr)) return hr;
  object->AddRef();
  hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

// ---- class factory

template <class T>
class ComClassFactoryImpl : public ComObjectRoot, public IClassFactory {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(ComClassFactoryImpl)
  ONDREL_INTERFACE_ENTRY(IClassFactory)
  ONDREL_END_INTERFACE_TABLE()

  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** ppv) override {
    return CreateComInstance<T>(outer, riid, ppv);
  }
  STDMETHOD(LockServer)(BOOL lock) override {
    if (lock)
      CurrentComModule().Lock();
    else
      CurrentComModule().Unlock();
    return S_OK;
  }

 protected:
  ~ComClassFactoryImpl() = default;
};

// The class object itself does not keep the module loaded (LockServer does), as containers
// expect when they hold a factory between creations.
template <class T>
using ComClassFactory = ComObjectNoLock<ComClassFactoryImpl<T>>;

// What DllGetClassObject hands out for class T.
template <class T>
HRESULT GetClassFactory(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  ComClassFactory<T>* factory = nullptr;
  HRESULT hr = ComClassFactory<T>::CreateInstance(&factory);
  if (FAILED(hr)) return hr;
  factory->AddRef();
  hr = factory->QueryInterface(riid, ppv);
  factory->Release();
  return hr;
}
