#include "platform/automation/SafeArray.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Locks nest; beyond this many a lock is refused rather than wrapping the counter.
constexpr ULONG MaxLocks = 65535;
// No array may hold more than this many bytes of data; larger requests fail instead of asking
// the allocator for absurd sizes.
constexpr std::size_t MaxDataBytes = std::size_t{1} << 40;

// Element sizes of the supported types, by their variant type codes.
UINT ElementSize(VARTYPE vt) {
  switch (vt) {
    case 16:  // I1
    case 17:  // UI1
      return 1;
    case 2:   // I2
    case 11:  // BOOL
    case 18:  // UI2
      return 2;
    case 3:   // I4
    case 4:   // R4
    case 10:  // ERROR
    case 19:  // UI4
    case 22:  // INT
    case 23:  // UINT
      return 4;
    case 5:   // R8
    case 6:   // CY
    case 7:   // DATE
    case 20:  // I8
    case 21:  // UI8
      return 8;
    case 14:  // DECIMAL
      return 16;
    default:
      return 0;
  }
}

// Descriptors made here carry their element type just before the public structure, where the
// FADF_HAVEVARTYPE flag says to look for it.
struct DescriptorPrefix {
  alignas(16) VARTYPE vt;
};

std::size_t DescriptorBytes(UINT cDims) {
  return sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
}

// Total number of elements, or false on overflow.
bool ElementCount(const SAFEARRAY* psa, std::size_t* count) {
  std::size_t total = 1;
  for (UINT d = 0; d < psa->cDims; ++d) {
    std::size_t n = psa->rgsabound[d].cElements;
    if (n != 0 && total > std::numeric_limits<std::size_t>::max() / n) return false;
    total *= n;
  }
  *count = total;
  return true;
}

SAFEARRAY* NewDescriptor(VARTYPE vt, UINT cDims) {
  std::size_t bytes = sizeof(DescriptorPrefix) + DescriptorBytes(cDims);
  void* block = std::calloc(1, bytes);
  if (!block) return nullptr;
  auto* prefix = static_cast<DescriptorPrefix*>(block);
  prefix->vt = vt;
  return reinterpret_cast<SAFEARRAY*>(static_cast<char*>(block) + sizeof(DescriptorPrefix));
}

void FreeDescriptor(SAFEARRAY* psa) {
  std::free(reinterpret_cast<char*>(psa) - sizeof(DescriptorPrefix));
}

// Dimension nDim (1 = leftmost) lives at the mirrored index, the rightmost being stored first.
HRESULT BoundOf(SAFEARRAY* psa, UINT nDim, const SAFEARRAYBOUND** bound) {
  if (!psa) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *bound = &psa->rgsabound[psa->cDims - nDim];
  return S_OK;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  UINT size = ElementSize(vt);
  if (size == 0 || cDims == 0 || cDims > 0xFFFF || !rgsabound) return nullptr;
  SAFEARRAY* psa = NewDescriptor(vt, cDims);
  if (!psa) return nullptr;
  psa->cDims = static_cast<USHORT>(cDims);
  psa->fFeatures = FADF_HAVEVARTYPE;
  psa->cbElements = size;
  for (UINT d = 0; d < cDims; ++d) psa->rgsabound[cDims - 1 - d] = rgsabound[d];
  std::size_t count = 0;
  if (!ElementCount(psa, &count) || count > MaxDataBytes / size) {
    FreeDescriptor(psa);
    return nullptr;
  }
  if (count != 0) {
    psa->pvData = std::calloc(count, size);
    if (!psa->pvData) {
      FreeDescriptor(psa);
      return nullptr;
    }
  }
  return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND bound{cElements, lLbound};
  return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  if (psa->cLocks != 0) return DISP_E_ARRAYISLOCKED;
  if (!(psa->fFeatures & (FADF_AUTO | FADF_STATIC | FADF_EMBEDDED))) std::free(psa->pvData);
  FreeDescriptor(psa);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (!psa) return S_OK;
  VARTYPE vt = 0;
  if (FAILED(SafeArrayGetVartype(psa, &vt)) || ElementSize(vt) != psa->cbElements) return E_INVALIDARG;
  if (psa->cDims == 0) return E_INVALIDARG;
  SAFEARRAYBOUND bounds[64];
  if (psa->cDims > 64) return E_INVALIDARG;
  for (UINT d = 0; d < psa->cDims; ++d) bounds[d] = psa->rgsabound[psa->cDims - 1 - d];
  SAFEARRAY* copy = SafeArrayCreate(vt, psa->cDims, bounds);
  if (!copy) return E_OUTOFMEMORY;
  std::size_t count = 0;
  ElementCount(psa, &count);
  if (count != 0 && psa->pvData) std::memcpy(copy->pvData, psa->pvData, count * psa->cbElements);
  *ppsaOut = copy;
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (!plUbound) return E_INVALIDARG;
  const SAFEARRAYBOUND* bound = nullptr;
  HRESULT hr = BoundOf(psa, nDim, &bound);
  if (FAILED(hr)) return hr;
  // An empty dimension's upper bound lies one below its lower bound. One that no 32-bit value
  // can hold is not available, rather than wrapped round into a bound of other elements.
  const std::int64_t upper = static_cast<std::int64_t>(bound->lLbound) + bound->cElements - 1;
  if (upper < INT32_MIN || upper > INT32_MAX) return DISP_E_OVERFLOW;
  *plUbound = static_cast<LONG>(upper);
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (!plLbound) return E_INVALIDARG;
  const SAFEARRAYBOUND* bound = nullptr;
  HRESULT hr = BoundOf(psa, nDim, &bound);
  if (FAILED(hr)) return hr;
  *plLbound = bound->lLbound;
  return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (!psa || !pvt) return E_INVALIDARG;
  if (psa->fFeatures & FADF_HAVEVARTYPE) {
    const char* base = reinterpret_cast<const char*>(psa) - sizeof(DescriptorPrefix);
    *pvt = reinterpret_cast<const DescriptorPrefix*>(base)->vt;
    return S_OK;
  }
  if (psa->fFeatures & FADF_BSTR) *pvt = 8;
  else if (psa->fFeatures & FADF_UNKNOWN) *pvt = 13;
  else if (psa->fFeatures & FADF_DISPATCH) *pvt = 9;
  else if (psa->fFeatures & FADF_VARIANT) *pvt = 12;
  else return E_INVALIDARG;
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks >= MaxLocks) return E_UNEXPECTED;
  ++psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (!psa || !ppvData) return E_INVALIDARG;
  HRESULT hr = SafeArrayLock(psa);
  if (FAILED(hr)) {
    *ppvData = nullptr;
    return hr;
  }
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }
