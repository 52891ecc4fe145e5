// Type libraries loaded from files: only a regular file is read, whatever else a path names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/automation/Bstr.h"
#include "platform/automation/TypeInfo.h"
#include "platform/com/ComPtr.h"

namespace {

HRESULT Load(const std::string& path) {
  ComPtr<ITypeLib> lib;
  const std::u16string wide = Utf8ToUtf16(path);
  return LoadTypeLib(wide.c_str(), OutPtr(lib));
}

TEST(TypeLibFiles, WhatIsNoRegularFileIsNoLibraryAndIsNotWaitedFor) {
  const std::string dir = ::testing::TempDir();
  const std::string fifo = dir + "typelib_fifo";
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A folder, an endless device, a pipe nobody writes to, a missing file, an empty file.
  const std::string empty = dir + "typelib_empty.tlb";
  std::ofstream(empty).close();
  for (const std::string& path : {dir, std::string("/dev/zero"), fifo, dir + "no_such.tlb"}) {
    EXPECT_EQ(Load(path), TYPE_E_CANTLOADLIBRARY) << path;
  }
  EXPECT_TRUE(FAILED(Load(empty)));
  unlink(fifo.c_str());
  std::remove(empty.c_str());
  // The control's own library reads from its file as from memory.
  EXPECT_EQ(Load(TYPELIB_FILE), S_OK);
}

}  // namespace
