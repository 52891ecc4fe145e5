// The recording control, created through its own factory and attached to the project's
// container; on teardown it is closed and must have let go of its site and left no object behind.
#pragma once

#include <gtest/gtest.h>

#include "platform/com/Memory.h"
#include "tests/component/RecordingControl.h"
#include "tools/container/Container.h"

class RecordingControlFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    GdiSetScreenResolution(96, 96);
    baselineObjects = CurrentComModule().ObjectCount();
    ASSERT_EQ(CreateRecordingControl(&unknown, &control), S_OK);
    ASSERT_EQ(container.Attach(unknown.Get()), S_OK);
  }
  void TearDown() override {
    container.Close();
    // The control let go of the site: only the container's own reference is left.
    IOleClientSite* site = container.ClientSite();
    site->AddRef();
    EXPECT_EQ(site->Release(), 1u) << "the control kept a reference to its site";
    control = nullptr;
    unknown = nullptr;
    EXPECT_EQ(CurrentComModule().ObjectCount(), baselineObjects) << "a control object leaked";
  }

  LONG baselineObjects = 0;
  SpectrelContainer container{640, 480};
  ComPtr<IUnknown> unknown;
  RecordingControl* control = nullptr;
};
