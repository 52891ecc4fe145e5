// SendArray with any array descriptor a host could pass: any number of dimensions, bounds,
// element size, features and lock count, over data of exactly the size the descriptor gives;
// under any channel count, display mode and analysis size. The control must read no byte
// beyond the data, leave the descriptor's lock count as it was, and draw afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzControl.h"
#include "FuzzInput.h"
#include "platform/automation/SafeArray.h"

namespace {

constexpr std::uint64_t MaxDataBytes = 1 << 20;
constexpr unsigned MaxDims = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const LONG channels = static_cast<LONG>(in.Take<std::int8_t>());
  const LONG mode = static_cast<LONG>(in.Take<std::int8_t>());
  const LONG analysisSize = static_cast<LONG>(in.Take<std::uint16_t>());
  const bool nullArray = in.Take<std::uint8_t>() == 0xFF;
  const unsigned dims = in.Pick(MaxDims + 1);

  // The descriptor, with room for its bounds.
  std::vector<std::uint8_t> block(sizeof(SAFEARRAY) + MaxDims * sizeof(SAFEARRAYBOUND));
  auto* array = reinterpret_cast<SAFEARRAY*>(block.data());
  array->cDims = static_cast<USHORT>(dims);
  array->fFeatures = in.Take<USHORT>();
  array->cbElements = in.Take<std::uint8_t>();
  array->cLocks = in.Take<std::uint8_t>() == 0xFF ? 0xFFFFFFFFu : in.Take<std::uint8_t>() % 4;
  std::uint64_t bytes = array->cbElements;
  for (unsigned d = 0; d < dims; ++d) {
    array->rgsabound[d].cElements = in.Take<ULONG>() % 70000;
    array->rgsabound[d].lLbound = in.Take<LONG>();
    bytes *= array->rgsabound[d].cElements;
    if (bytes > MaxDataBytes) return 0;  // more than the input could stand behind
  }
  // The data: the rest of the input, repeated, in a block of exactly that many bytes.
  std::uint8_t* values = static_cast<std::uint8_t*>(std::malloc(bytes ? bytes : 1));
  for (std::uint64_t i = 0; i < bytes; ++i) values[i] = in.RestSize() ? in.Rest()[i % in.RestSize()] : 0;
  array->pvData = in.Take<std::uint8_t>() == 0xFF ? nullptr : values;
  const ULONG locks = array->cLocks;

  FuzzControl control;
  ISpectrel2* spectrel = control.Control();
  spectrel->SetFormatArray(FQ_44_KHZ, static_cast<ChannelsConstants>(channels));
  spectrel->put_WindowArraySize(analysisSize);
  spectrel->put_VisType(static_cast<VisTypeConstants>(mode));
  SAFEARRAY* pointer = nullArray ? nullptr : array;
  if (FAILED(spectrel->SendArray(&pointer))) __builtin_trap();  // every outcome is a success
  if (array->cLocks != locks) __builtin_trap();
  spectrel->_OnTimer();
  control.Draw();
  std::free(values);
  return 0;
}
