// The spectrel host's registration commands, and where every command takes the control from:
// the registered class when there is one, the module beside spectrel otherwise, --module always.
#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "SpectrelFixture.h"
#include "platform/registry/Registry.h"
#include "platform/registry/TemporaryRegistry.h"

namespace {

// Drives spectrel's register, unregister and registry commands, plus a separate host program,
// against a registry store of the fixture's own, and compares exit status and text. The tests put
// a module into the store first and then see which file a later command takes the control from.
// Copies of the built module under other names make that visible, since the path in the output or
// the error tells them apart. kModule is canonical so that it can be matched verbatim with printed
// paths; canonical throws during static initialisation if the module does not exist, so then no
// test runs at all.
const std::string kModule = std::filesystem::canonical(SPECTREL_MODULE_PATH).string();
const std::string kClassKey = "HKEY_CLASSES_ROOT\\CLSID\\{F9C9C079-500A-4AD5-86C4-75DD4FC48892}";

// A shared library that is no server: the platform's own.
std::string PlatformLibrary() {
  // dladdr maps the address of a function to the library that contains it, so this needs no
  // configured path. The result is a file that loads properly but exports no DllRegisterServer.
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(&RegStorePath), &info);
  return std::filesystem::canonical(info.dli_fname).string();
}

class SpectrelRegistry : public SpectrelFixture {
 protected:
  // Lives as long as one test, so registrations do not carry over to the next. Expected messages
  // take the store's location from Path().
  TemporaryRegistry m_store;
};

TEST_F(SpectrelRegistry, RegisterAndUnregisterSayWhatTheyDidAndRegistryShowsIt) {
  Outcome r = Spectrel("register");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "registered " + kModule + " in " + m_store.Path() + "\n");
  EXPECT_EQ(r.err, "");

  r = Spectrel("registry 'hkcr\\OndrelSpectrel2.Spectrel2'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CLASSES_ROOT\\OndrelSpectrel2.Spectrel2]\n@=\"OndrelSpectrel2 Class\"\n\n"
            "[HKEY_CLASSES_ROOT\\OndrelSpectrel2.Spectrel2\\CLSID]\n@=\"{F9C9C079-500A-4AD5-86C4-75DD4FC48892}\"\n\n"
            "[HKEY_CLASSES_ROOT\\OndrelSpectrel2.Spectrel2\\CurVer]\n@=\"OndrelSpectrel2.Spectrel2.2\"\n\n");
  r = Spectrel("registry '" + kClassKey + "\\InprocServer32'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Windows Registry Editor Version 5.00\n\n[" + kClassKey + "\\InprocServer32]\n@=\"" + kModule +
                       "\"\n\"ThreadingModel\"=\"Apartment\"\n\n");

  r = Spectrel("unregister " + kModule);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "unregistered " + kModule + " from " + m_store.Path() + "\n");
  r = Spectrel("registry");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Windows Registry Editor Version 5.00\n\n"
            "; OndrelSpectrel2.Spectrel2 is not registered: commands use " SPECTREL_MODULE_PATH "\n\n"
            "[HKEY_CLASSES_ROOT]\n\n[HKEY_CLASSES_ROOT\\CLSID]\n\n"
            "[HKEY_CLASSES_ROOT\\Interface]\n\n[HKEY_CLASSES_ROOT\\TypeLib]\n\n");
}

TEST_F(SpectrelRegistry, AHostThatKnowsOnlyTheNameShowsTheRegisteredControl) {
  // The copy gives the registration a path different from kModule, so the host's output proves
  // that the control came through the registry.
  const std::string copy = Path("OndrelSpectrel2.so");
  std::filesystem::copy_file(kModule, copy);
  ASSERT_EQ(Spectrel("register" + Quoted("OndrelSpectrel2.so")).status, 0);
  Outcome r = Run(std::string("exec '") + CREATE_BY_NAME_HOST + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, copy + " 255,0,0\n");
  // spectrel's commands take the registered class too: the copy is a copy of the built module,
  // so even its levels can be read.
  r = Spectrel("levels --at 0.5");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out)[0], "bin,hz,left_db,right_db");
}

// A module's path is stored as it is and read back as it is, whatever characters it holds, or
// refused at registration: a path with a newline used to be stored as the kernel's escape of it,
// and every later creation by name failed.
TEST_F(SpectrelRegistry, AModulePathIsStoredAsItIsOrRefused) {
  const struct {
    std::string folder;
    bool storable;
  } cases[] = {
      {"it's \"quoted\", spaced, %PERCENT% and \xC3\xA9", true},
      {"line\nbreak", false},
      {"tab\there", false},
      {"not \xFF UTF-8", false},
  };
  for (const auto& c : cases) {
    std::filesystem::create_directories(Path(c.folder));
    const std::string copy = std::filesystem::canonical(Path(c.folder)).string() + "/OndrelSpectrel2.so";
    std::filesystem::copy_file(kModule, copy);
    // Through a link of a plain name, so that the shell is given no odd characters.
    std::filesystem::remove(Path("module.so"));
    std::filesystem::create_symlink(copy, Path("module.so"));
    Outcome r = Spectrel("register" + Quoted("module.so"));
    if (!c.storable) {
      EXPECT_EQ(r.status, 2) << c.folder;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_NE(r.err.find("which the registry cannot give back as they are"), std::string::npos) << r.err;
      EXPECT_EQ(Spectrel("registry '" + kClassKey + "'").status, 2) << "nothing was registered";
      continue;
    }
    ASSERT_EQ(r.status, 0) << c.folder << ": " << r.err;
    std::string stored;
    ASSERT_EQ(RegGetValueString(HKEY_CLASSES_ROOT, "CLSID\\{F9C9C079-500A-4AD5-86C4-75DD4FC48892}\\InprocServer32", "",
                                &stored),
              ERROR_SUCCESS);
    EXPECT_EQ(stored, copy);
    r = Run(std::string("exec '") + CREATE_BY_NAME_HOST + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, copy + " 255,0,0\n");
    ASSERT_EQ(Spectrel("unregister" + Quoted("module.so")).status, 0);
  }
}

TEST_F(SpectrelRegistry, LevelsComeFromAModuleThatIsNotThisBuildsFile) {
  // A module of this source that differs from the build's file in its bytes (trailing bytes
  // change nothing the loader reads): the levels travel through the control's levels interface,
  // so the two give the same table.
  const std::string other = Path("other.so");
  std::filesystem::copy_file(kModule, other);
  std::ofstream(other, std::ios::binary | std::ios::app) << std::string(64, '\x5A');
  ASSERT_NE(std::filesystem::file_size(other), std::filesystem::file_size(kModule));
  const std::string args = "levels --at 0.5 --shown --size 256 --module ";
  Outcome built = Spectrel(args + "'" + kModule + "'");
  Outcome copy = Spectrel(args + "'" + other + "'");
  ASSERT_EQ(built.status, 0) << built.err;
  ASSERT_EQ(copy.status, 0) << copy.err;
  EXPECT_EQ(Lines(copy.out)[0], "bin,hz,left_db,right_db,left_shown_db,right_shown_db");
  EXPECT_EQ(Lines(copy.out).size(), 128u);
  EXPECT_EQ(copy.out, built.out);
}

TEST_F(SpectrelRegistry, CommandsGoByTheNameWhenRegisteredByTheBuiltModuleOtherwiseAndByModuleAlways) {
  const std::string copy = Path("elsewhere.so");
  std::filesystem::copy_file(kModule, copy);
  ASSERT_EQ(Spectrel("register" + Quoted("elsewhere.so")).status, 0);
  std::filesystem::remove(copy);
  // The registered class is what a command uses: with its module gone the command says so in one
  // line and uses the module beside spectrel (here, the build's) instead.
  Outcome r = Spectrel("render --geometry 100x60 -o" + Quoted("a.png"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(Path("a.png")));
  EXPECT_NE(r.err.find("the registered OndrelSpectrel2.Spectrel2 cannot be created"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(copy), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("using " SPECTREL_MODULE_PATH " instead"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  // So does levels, which reads what the control shows through its interfaces.
  r = Spectrel("levels --at 0.5");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out)[0], "bin,hz,left_db,right_db");
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  // --module overrides it.
  r = Spectrel("render --geometry 100x60 --module '" + kModule + "' -o" + Quoted("a.png"));
  EXPECT_EQ(r.status, 0) << r.err;
  r = Spectrel("render --geometry 100x60 --module" + Quoted("missing.so") + " -o" + Quoted("b.png"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--module " + Path("missing.so") + ": cannot be loaded"), std::string::npos) << r.err;
  // Unregistered, the module beside spectrel (here, the build's) serves again.
  ASSERT_EQ(Spectrel("unregister " + kModule).status, 0);
  r = Spectrel("render --geometry 100x60 -o" + Quoted("c.png"));
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(SpectrelRegistry, RegistryTellsWhichModuleIsRegisteredAndWhetherItLoads) {
  const std::string copy = Path("registered.so");
  std::filesystem::copy_file(kModule, copy);
  auto status = [&] {
    Outcome r = Spectrel("registry");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    EXPECT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Windows Registry Editor Version 5.00");
    EXPECT_EQ(lines[3], "");
    return lines.size() > 2 ? lines[2] : std::string();
  };
  const std::string name = "; OndrelSpectrel2.Spectrel2 is ";
  ASSERT_EQ(Spectrel("register" + Quoted("registered.so")).status, 0);
  EXPECT_EQ(status(), name + "registered: " + copy + ", which loads");
  // A module that is no module, and one that is gone: both named, with why, and what is used.
  { std::ofstream(copy, std::ios::trunc) << "not a module"; }
  std::string line = status();
  EXPECT_EQ(line.rfind(name + "registered: " + copy + ", which does not load (", 0), 0u) << line;
  EXPECT_NE(line.find("): commands use " SPECTREL_MODULE_PATH), std::string::npos) << line;
  std::filesystem::remove(copy);
  line = status();
  EXPECT_NE(line.find("No such file or directory"), std::string::npos) << line;
  EXPECT_NE(line.find("): commands use " SPECTREL_MODULE_PATH), std::string::npos) << line;
  ASSERT_EQ(Spectrel("unregister " + kModule).status, 0);
  EXPECT_EQ(status(), name + "not registered: commands use " SPECTREL_MODULE_PATH);
  // With a key, the export alone, as before.
  EXPECT_EQ(Spectrel("registry HKCR").out.find("; "), std::string::npos);
}

TEST_F(SpectrelRegistry, BadKeysModulesAndStoresAreOneLineErrors) {
  { std::ofstream(Path("text.so")) << "not a module"; }
  // The words are a fragment that the error must contain. The register cases fail at successive
  // stages: no file, a file that cannot be loaded, and a library that loads but has no
  // registration entry. 'HKCR\a\\b' has an empty name between its two backslashes.
  struct Case {
    std::string args;
    std::string words;
  } cases[] = {
      {"registry 'HKCR\\Nowhere'", "HKCR\\Nowhere: no such key in " + m_store.Path()},
      {"registry 'HKXX\\CLSID'", "not below a root"},
      {"registry 'HKCR\\a\\\\b'", "not a key name"},
      {"registry a b", "one key at most"},
      {"register" + Quoted("none.so"), Path("none.so") + ": No such file or directory"},
      {"register" + Quoted("text.so"), Path("text.so") + ": cannot be loaded"},
      {"register '" + PlatformLibrary() + "'", "not a module that registers itself (no DllRegisterServer)"},
      {"unregister a b", "one module at most"},
  };
  for (const Case& c : cases) {
    Outcome r = Spectrel(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.err.find(c.words), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << ": " << r.err;
  }
  // A damaged store is named, left alone, and stops every command that needs it.
  const std::string damaged = Path("damaged.db");
  { std::ofstream(damaged) << std::string(4096, 'x'); }
  // From here on the commands read the damaged file instead of the fixture's first store, so this
  // part has to stay last.
  m_store.Use(damaged);
  // The render is included because it looks for a registered class before falling back to the
  // module beside spectrel; a store it cannot read must stop it rather than count as "not
  // registered".
  for (const std::string& args : {std::string("registry"), std::string("register"),
                                  "render --geometry 100x60 -o" + Quoted("d.png")}) {
    Outcome r = Spectrel(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find(damaged + ": damaged"), std::string::npos) << args << ": " << r.err;
  }
  EXPECT_EQ(ReadFile(damaged), std::string(4096, 'x'));
}

}  // namespace
