#include "sdk/ModulePath.h"

#include <dlfcn.h>

#include <filesystem>

#include "tools/spectrel/ControlSource.h"

std::string InstalledModulePath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&InstalledModulePath), &info) || !info.dli_fname) return {};
  // The library as the loader found it: through the symbolic links of its versions to the file.
  std::error_code failed;
  std::filesystem::path library = std::filesystem::canonical(info.dli_fname, failed);
  if (failed) library = info.dli_fname;
  return (library.parent_path() / ControlModuleFolder / ControlModuleName).string();
}
