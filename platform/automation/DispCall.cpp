// Calling a virtual member from its description: the arguments are laid out in registers and on
// the stack as the processor's calling convention passes them, and a few lines of assembly make
// the call. No function pointer is ever cast to a type it does not have.
#include "platform/automation/TypeDispatch.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if !defined(__x86_64__)
#error "DispCallFunc lays out calls for the x86-64 System V convention only"
#endif

namespace ondrel::dispcall {

// One call's registers and stack words, in the layout the trampoline reads.
struct CallFrame {
  std::uint64_t integer[6];  // rdi, rsi, rdx, rcx, r8, r9
  std::uint64_t vector[8];   // xmm0 … xmm7, their low 64 bits
  std::uint64_t stackCount;
  const std::uint64_t* stack;  // the words after the registers, first argument first
};
static_assert(offsetof(CallFrame, vector) == 48 && offsetof(CallFrame, stackCount) == 112 &&
              offsetof(CallFrame, stack) == 120);

}  // namespace ondrel::dispcall

// Calls function with the frame's registers and stack words; answers rax.
extern "C" std::uint64_t OndrelCallWithFrame(const void* function, const ondrel::dispcall::CallFrame* frame);

// The stack words are pushed last to first, after one word of padding when their count is odd, so
// that the stack is 16-byte aligned at the call. rbx and r12 keep the frame and the function.
asm(R"(
    .pushsection .text
    .p2align 4
    .globl OndrelCallWithFrame
    .hidden OndrelCallWithFrame
    .type OndrelCallWithFrame, @function
OndrelCallWithFrame:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    pushq %rbx
    .cfi_offset %rbx, -24
    pushq %r12
    .cfi_offset %r12, -32
    movq %rdi, %r12
    movq %rsi, %rbx
    movq 112(%rbx), %rcx
    movq 120(%rbx), %rsi
    testq $1, %rcx
    jz 1f
    subq $8, %rsp
1:  testq %rcx, %rcx
    jz 2f
    decq %rcx
    pushq (%rsi,%rcx,8)
    jmp 1b
2:  movsd 48(%rbx), %xmm0
    movsd 56(%rbx), %xmm1
    movsd 64(%rbx), %xmm2
    movsd 72(%rbx), %xmm3
    movsd 80(%rbx), %xmm4
    movsd 88(%rbx), %xmm5
    movsd 96(%rbx), %xmm6
    movsd 104(%rbx), %xmm7
    movq 0(%rbx), %rdi
    movq 8(%rbx), %rsi
    movq 16(%rbx), %rdx
    movq 24(%rbx), %rcx
    movq 32(%rbx), %r8
    movq 40(%rbx), %r9
    movl $8, %eax
    call *%r12
    leaq -16(%rbp), %rsp
    popq %r12
    popq %rbx
    popq %rbp
    .cfi_def_cfa %rsp, 8
    ret
    .cfi_endproc
    .size OndrelCallWithFrame, .-OndrelCallWithFrame
    .popsection
)");

namespace {

using ondrel::dispcall::CallFrame;

enum class WordClass { Integer, Vector, Unsupported };

// How the convention passes a value of type vt, and the 64-bit word it passes. Values narrower
// than 32 bits are widened by their sign or with zeros, as callers must.
WordClass WordOf(VARTYPE vt, const VARIANTARG& v, std::uint64_t* word) {
  auto integer = [word](std::int64_t value) {
    *word = static_cast<std::uint64_t>(value);
    return WordClass::Integer;
  };
  if (vt & (VT_BYREF | VT_ARRAY)) {
    if (vt & VT_VECTOR) return WordClass::Unsupported;
    *word = (vt & VT_BYREF) ? reinterpret_cast<std::uintptr_t>(v.byref) : reinterpret_cast<std::uintptr_t>(v.parray);
    return WordClass::Integer;
  }
  switch (vt) {
    case VT_I1: return integer(static_cast<signed char>(v.cVal));
    case VT_UI1: return integer(v.bVal);
    case VT_I2: return integer(v.iVal);
    case VT_UI2: return integer(v.uiVal);
    case VT_BOOL: return integer(v.boolVal);
    case VT_I4: case VT_INT: case VT_ERROR: return integer(v.lVal);
    case VT_UI4: case VT_UINT: return integer(v.ulVal);
    case VT_I8: return integer(v.llVal);
    case VT_UI8: return integer(static_cast<std::int64_t>(v.ullVal));
    case VT_CY: return integer(v.cyVal.int64);  // an 8-byte structure travels as one integer
    case VT_BSTR: *word = reinterpret_cast<std::uintptr_t>(v.bstrVal); return WordClass::Integer;
    case VT_DISPATCH: case VT_UNKNOWN: *word = reinterpret_cast<std::uintptr_t>(v.punkVal); return WordClass::Integer;
    case VT_R4: {
      std::uint32_t bits = 0;
      std::memcpy(&bits, &v.fltVal, sizeof bits);
      *word = bits;
      return WordClass::Vector;
    }
    case VT_R8: case VT_DATE: std::memcpy(word, &v.dblVal, sizeof *word); return WordClass::Vector;
    default: return WordClass::Unsupported;  // VARIANT, DECIMAL and records go in memory, unsupported
  }
}

}  // namespace

HRESULT DispCallFunc(void* pvInstance, ULONG_PTR oVft, CALLCONV cc, VARTYPE vtReturn, UINT cActuals, VARTYPE* prgvt,
                     VARIANTARG** prgpvarg, VARIANT* pvargResult) {
  if (!pvInstance || (cActuals && (!prgvt || !prgpvarg)) || cActuals > MaxCallArgs) return E_INVALIDARG;
  if (cc != CC_STDCALL && cc != CC_CDECL) return E_INVALIDARG;  // one convention on this processor
  if (oVft % sizeof(void*) != 0) return E_INVALIDARG;
  switch (vtReturn) {
    case VT_EMPTY: case VT_VOID: case VT_HRESULT: case VT_ERROR: case VT_I4: case VT_UI4: case VT_INT: case VT_UINT:
      break;
    default:
      return E_INVALIDARG;
  }

  CallFrame frame{};
  std::uint64_t stack[MaxCallArgs + 1];
  UINT integers = 0, vectors = 0, words = 0;
  frame.integer[integers++] = reinterpret_cast<std::uintptr_t>(pvInstance);
  for (UINT i = 0; i < cActuals; ++i) {
    if (!prgpvarg[i]) return E_INVALIDARG;
    std::uint64_t word = 0;
    switch (WordOf(prgvt[i], *prgpvarg[i], &word)) {
      case WordClass::Integer:
        if (integers < std::size(frame.integer)) frame.integer[integers++] = word;
        else stack[words++] = word;
        break;
      case WordClass::Vector:
        if (vectors < std::size(frame.vector)) frame.vector[vectors++] = word;
        else stack[words++] = word;
        break;
      case WordClass::Unsupported:
        return E_INVALIDARG;
    }
  }
  frame.stackCount = words;
  frame.stack = stack;

  void* const* table = *static_cast<void* const* const*>(pvInstance);
  const std::uint64_t returned = OndrelCallWithFrame(table[oVft / sizeof(void*)], &frame);
  if (pvargResult) {
    VariantInit(pvargResult);
    if (vtReturn != VT_EMPTY && vtReturn != VT_VOID) {
      // The value is in the low 32 bits; a status arrives as an error code.
      pvargResult->vt = vtReturn == VT_HRESULT ? static_cast<VARTYPE>(VT_ERROR) : vtReturn;
      pvargResult->ulVal = static_cast<ULONG>(returned);
    }
  }
  return S_OK;
}
