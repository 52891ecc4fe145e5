// A control whose level buffers cannot be allocated must come back from its class factory as a
// status, not as an exception thrown through the factory's CreateInstance.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "component/Spectrel2.h"
#include "platform/com/ComObject.h"

namespace {
bool g_failAlignedAllocations = false;
}  // namespace

// The level buffers are one aligned block; only that kind of allocation is made to fail.
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  if (g_failAlignedAllocations) return nullptr;
  std::size_t a = static_cast<std::size_t>(alignment);
  return std::aligned_alloc(a, (size + a - 1) / a * a);
}
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// The engine's construction never throws: without its first buffers it says so through its
// construction status, and the factory hands the container that status.
TEST(ConstructionFailure, EngineWithoutItsFirstBuffersReportsItInsteadOfThrowing) {
  g_failAlignedAllocations = true;
  bool threw = false;
  HRESULT status = S_OK;
  try {
    AnalysisEngine engine;
    status = engine.ConstructionStatus();
  } catch (...) {
    threw = true;
  }
  g_failAlignedAllocations = false;
  EXPECT_FALSE(threw) << "the engine's constructor threw";
  EXPECT_EQ(status, E_OUTOFMEMORY);
  EXPECT_EQ(AnalysisEngine().ConstructionStatus(), S_OK);
}

TEST(ConstructionFailure, ControlWhoseBuffersCannotBeAllocatedIsRefusedWithAStatus) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(GetClassFactory<CSpectrel2>(IID_IClassFactory, OutVoid(factory)), S_OK);
  void* object = nullptr;
  HRESULT hr = S_OK;
  bool threw = false;
  g_failAlignedAllocations = true;
  try {
    hr = factory->CreateInstance(nullptr, IID_IUnknown, &object);
  } catch (...) {
    threw = true;
  }
  g_failAlignedAllocations = false;
  EXPECT_FALSE(threw) << "an exception crossed the class factory";
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  EXPECT_EQ(object, nullptr);
}

// A control that counts the redraws it asks for.
class RedrawCounter : public CSpectrel2 {
 public:
  int redraws = 0;

 protected:
  ~RedrawCounter() = default;
  HRESULT RequestRedraw() override {
    ++redraws;
    return S_OK;
  }
};

// A new analysis size whose buffers cannot be had is refused: the control keeps its old size
// and buffers, draws nothing, and goes on working.
TEST(ConstructionFailure, AnAnalysisSizeWhoseBuffersCannotBeHadKeepsTheOldOneAndDrawsNothing) {
  ComObject<RedrawCounter>* created = nullptr;
  ASSERT_EQ(ComObject<RedrawCounter>::CreateInstance(&created), S_OK);
  ComPtr<ISpectrel2> control = static_cast<ISpectrel2*>(created);
  ASSERT_EQ(control->put_WindowArraySize(256), S_OK);
  const int redraws = created->redraws;
  g_failAlignedAllocations = true;
  const HRESULT hr = control->put_WindowArraySize(4096);
  g_failAlignedAllocations = false;
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  EXPECT_EQ(created->redraws, redraws);
  LONG size = 0;
  ASSERT_EQ(control->get_WindowArraySize(&size), S_OK);
  EXPECT_EQ(size, 256);
  EXPECT_EQ(control->put_WindowArraySize(4096), S_OK);
  ASSERT_EQ(control->get_WindowArraySize(&size), S_OK);
  EXPECT_EQ(size, 4096);
  EXPECT_EQ(created->redraws, redraws + 1);
}

}  // namespace
