// spectrel_docs: writes what the build makes from the commands' tables, the manual page or the
// bash completion, so that both always say what the tool takes.
//
//   spectrel_docs man OUT       spectrel(1)
//   spectrel_docs bash OUT      the bash completion script
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "tools/spectrel/BashCompletion.h"
#include "tools/spectrel/Command.h"
#include "tools/spectrel/ManPage.h"

int main(int argc, char** argv) {
  const bool man = argc == 3 && !std::strcmp(argv[1], "man");
  if (!man && !(argc == 3 && !std::strcmp(argv[1], "bash"))) {
    std::fputs("usage: spectrel_docs man|bash OUT\n", stderr);
    return 2;
  }
  const std::string text = man ? ManPage(RegisteredCommands()) : BashCompletion(RegisteredCommands());
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "spectrel_docs: %s: cannot be written\n", argv[2]);
    return 2;
  }
  return 0;
}
