// Safe arrays: self-describing arrays of plain values with bounds per dimension, as hosts hand
// them to automation members. Element types with no ownership (integers, reals, currency, dates,
// error codes, booleans, decimals) are supported; arrays of strings, interfaces or variants are
// not created here (SafeArrayCreate answers null for them).
#pragma once

#include "platform/Status.h"
#include "platform/WinTypes.h"
#include "platform/automation/SafeArrayTypes.h"

// Feature flags of SAFEARRAY::fFeatures.
constexpr USHORT FADF_AUTO = 0x0001;         // data on the stack: never freed by destroy
constexpr USHORT FADF_STATIC = 0x0002;       // data statically allocated: never freed
constexpr USHORT FADF_EMBEDDED = 0x0004;     // data embedded in a structure: never freed
constexpr USHORT FADF_FIXEDSIZE = 0x0010;
constexpr USHORT FADF_RECORD = 0x0020;
constexpr USHORT FADF_HAVEIID = 0x0040;
constexpr USHORT FADF_HAVEVARTYPE = 0x0080;  // the element type is kept with the descriptor
constexpr USHORT FADF_BSTR = 0x0100;
constexpr USHORT FADF_UNKNOWN = 0x0200;
constexpr USHORT FADF_DISPATCH = 0x0400;
constexpr USHORT FADF_VARIANT = 0x0800;

// Creates an array of cDims dimensions; rgsabound lists them leftmost (dimension 1) first.
// The elements start zeroed. Null for an unsupported type, no dimensions, or a size that does
// not fit in memory.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
// A one-dimensional array of cElements elements from index lLbound.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// Frees an array made by the functions above; null is accepted. A locked array is refused with
// DISP_E_ARRAYISLOCKED.
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
// A new array of the same type, bounds and element values.
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);

// Number of dimensions, 0 for null.
UINT SafeArrayGetDim(SAFEARRAY* psa);
// Bytes per element, 0 for null.
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
// Bounds of dimension nDim (1 = leftmost). E_INVALIDARG for null arguments, DISP_E_BADINDEX for
// a dimension the array does not have.
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
// The element type, when the array keeps it or its features imply it; E_INVALIDARG otherwise.
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);

// Locking keeps the data in place while a caller reads it; destroy refuses a locked array.
HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);
// Locks the array and gives its data; every success must be matched by an unaccess.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
