// Allocation failure, turned into a status in one place. Work that allocates through the standard
// library (containers, strings, shared pointers, function objects) runs inside TryAllocate, which
// answers E_OUTOFMEMORY when memory runs out, or when a size passes the largest a container can
// hold, and S_OK otherwise: no allocation exception leaves it. Plain blocks are had with
// new (std::nothrow) and checked for null instead.
#pragma once

#include <new>
#include <stdexcept>
#include <utility>

#include "platform/Status.h"

template <class Work>
HRESULT TryAllocate(Work&& work) {
  try {
    std::forward<Work>(work)();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::length_error&) {
    return E_OUTOFMEMORY;
  }
}
