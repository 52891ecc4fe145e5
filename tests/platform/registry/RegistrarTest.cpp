// The registrar running scripts: what registration writes and unregistration removes, line kind
// by line kind; replacements that can never change a script's structure; refused scripts and
// failures that leave the store as it was; two processes registering at once.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/com/HResult.h"
#include "platform/registry/Registrar.h"
#include "platform/registry/RegistryText.h"
#include "platform/registry/TemporaryRegistry.h"

namespace {

// One script with an example of each line kind except Delete: plain, NoRemove and ForceRemove
// keys, default values, named values of types s, d, b and m, and quoted names. Keywords, roots and
// type letters vary in case (D, noremove, hkey_current_user) because the parser has to accept any
// spelling. The literal is raw, so 'one\0two' reaches the parser as a backslash and a zero, and
// the parser has to turn them into a null.
constexpr const char* kScript = R"(HKCR
{
  Ondrel.Thing.1 = s 'Thing Class'
  {
    CLSID = s '{11111111-2222-3333-4444-555555555555}'
  }
  NoRemove CLSID
  {
    ForceRemove {11111111-2222-3333-4444-555555555555} = s 'Thing Class'
    {
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
      'Quoted Name' = s 'it''s'
      ForceRemove Numbers
      {
        val Decimal = d '42'
        val Hex = D 0xFFFFFFFF
        val Negative = d '-1'
        val Bytes = b '00ff10'
        val List = m 'one\0two'
      }
    }
  }
}
hkey_current_user
{
  NoRemove Software
  {
    noremove Shared
    {
      val Ours = s 'x'
    }
  }
}
)";

// What the ForceRemove class in kScript has to export as. 42 becomes 0000002a, and both 0xFFFFFFFF
// and -1 become ffffffff. The m value is written as UTF-16 little endian: seven letters, the null
// between the strings and two closing nulls make 9 units, so 18 bytes. Subkeys come in name order,
// not script order.
constexpr const char* kClassText =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}]\n"
    "@=\"Thing Class\"\n\n"
    "[HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32]\n"
    "@=\"/lib/thing.so\"\n"
    "\"ThreadingModel\"=\"Apartment\"\n\n"
    "[HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}\\Numbers]\n"
    "\"Decimal\"=dword:0000002a\n"
    "\"Hex\"=dword:ffffffff\n"
    "\"Negative\"=dword:ffffffff\n"
    "\"Bytes\"=hex:00,ff,10\n"
    "\"List\"=hex(7):6f,00,6e,00,65,00,00,00,74,00,77,00,6f,00,00,00,00,00\n\n"
    "[HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}\\Quoted Name]\n"
    "@=\"it's\"\n\n";

// Turns a failure into text such as "<status 2>", which cannot equal a real export, so one string
// comparison checks both status and content. A null path exports the whole root.
std::string Export(HKEY root, const char* path) {
  std::string text;
  LSTATUS status = RegExportText(root, path, &text);
  return status == ERROR_SUCCESS ? text : "<status " + std::to_string(status) + ">";
}

class RegistrarTest : public ::testing::Test {
 protected:
  // kScript and WideScript use %MODULE%, and a name without a replacement makes the whole script
  // fail to parse.
  void SetUp() override { m_registrar.AddReplacement("MODULE", "/lib/thing.so"); }

  TemporaryRegistry m_store;
  Registrar m_registrar;
};

TEST_F(RegistrarTest, RegistrationWritesWhatTheScriptSays) {
  ASSERT_EQ(m_registrar.Register(kScript), S_OK) << m_registrar.ErrorText();
  EXPECT_TRUE(m_registrar.ErrorText().empty());
  EXPECT_EQ(Export(HKEY_CLASSES_ROOT, "CLSID\\{11111111-2222-3333-4444-555555555555}"), kClassText);
  EXPECT_EQ(Export(HKEY_CLASSES_ROOT, "Ondrel.Thing.1"),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CLASSES_ROOT\\Ondrel.Thing.1]\n@=\"Thing Class\"\n\n"
            "[HKEY_CLASSES_ROOT\\Ondrel.Thing.1\\CLSID]\n@=\"{11111111-2222-3333-4444-555555555555}\"\n\n");
  // The NoRemove keys hold no values of their own here, yet each is exported with its heading. The
  // root written in lower case in the script has landed in HKEY_CURRENT_USER.
  EXPECT_EQ(Export(HKEY_CURRENT_USER, "Software"),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CURRENT_USER\\Software]\n\n"
            "[HKEY_CURRENT_USER\\Software\\Shared]\n\"Ours\"=\"x\"\n\n");
}

TEST_F(RegistrarTest, RegisteringAgainLeavesOneSetAndForceRemoveDropsWhatWasAdded) {
  ASSERT_EQ(m_registrar.Register(kScript), S_OK);
  // The state after one registration is the yardstick for the later ones: anything doubled or left
  // behind makes a later export differ from it.
  const std::string once = Export(HKEY_CLASSES_ROOT, nullptr);
  // Left-overs of an older registration: below a ForceRemove key they go, below a plain one
  // they stay.
  ASSERT_EQ(RegSetKeyValueString(HKEY_CLASSES_ROOT, "CLSID\\{11111111-2222-3333-4444-555555555555}\\Stale", "", "old"),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetKeyValueString(HKEY_CLASSES_ROOT, "Ondrel.Thing.1", "Extra", "kept"), ERROR_SUCCESS);
  ASSERT_EQ(m_registrar.Register(kScript), S_OK);
  std::string twice = Export(HKEY_CLASSES_ROOT, nullptr);
  EXPECT_EQ(twice.find("Stale"), std::string::npos);
  EXPECT_NE(twice.find("\"Extra\"=\"kept\""), std::string::npos);
  // The value sits on Ondrel.Thing.1 and not on the root itself, so this has to miss. Removing it
  // takes a handle to the key, because RegDeleteValue takes no path.
  ASSERT_EQ(RegDeleteValue(HKEY_CLASSES_ROOT, "Extra"), ERROR_FILE_NOT_FOUND);
  HKEY progId = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "Ondrel.Thing.1", 0, KEY_ALL_ACCESS, &progId), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValue(progId, "Extra"), ERROR_SUCCESS);
  RegCloseKey(progId);
  // With the one foreign value gone, two registrations give exactly the text of one.
  EXPECT_EQ(Export(HKEY_CLASSES_ROOT, nullptr), once);
  ASSERT_EQ(m_registrar.Register(kScript), S_OK);
  EXPECT_EQ(Export(HKEY_CLASSES_ROOT, nullptr), once);
}

TEST_F(RegistrarTest, UnregistrationRemovesPlainAndForcedKeysAndKeepsNoRemoveOnes) {
  ASSERT_EQ(RegSetKeyValueString(HKEY_CLASSES_ROOT, "CLSID\\{OTHER}", "", "someone else's"), ERROR_SUCCESS);
  ASSERT_EQ(RegSetKeyValueString(HKEY_CURRENT_USER, "Software\\Shared", "Theirs", "y"), ERROR_SUCCESS);
  ASSERT_EQ(m_registrar.Register(kScript), S_OK);
  // Entries of another owner were put beside the script's under both NoRemove keys, so removing
  // too much shows as well as removing too little.
  ASSERT_EQ(m_registrar.Unregister(kScript), S_OK) << m_registrar.ErrorText();
  EXPECT_EQ(Export(HKEY_CLASSES_ROOT, nullptr),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CLASSES_ROOT]\n\n"
            "[HKEY_CLASSES_ROOT\\CLSID]\n\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{OTHER}]\n@=\"someone else's\"\n\n");
  // Shared stays because it is NoRemove, but the script's own value in it, Ours, is gone. NoRemove
  // protects the key, not the values the script writes there.
  EXPECT_EQ(Export(HKEY_CURRENT_USER, "Software\\Shared"),
            "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Shared]\n\"Theirs\"=\"y\"\n\n");
  // Unregistering what is not there is no error.
  EXPECT_EQ(m_registrar.Unregister(kScript), S_OK);
}

TEST_F(RegistrarTest, DeleteLinesRemoveOnRegistrationOnly) {
  // Old.Name gets a subkey, so the Delete line has to take a whole tree and not just an empty key.
  ASSERT_EQ(RegSetKeyValueString(HKEY_CLASSES_ROOT, "Old.Name\\CLSID", "", "{x}"), ERROR_SUCCESS);
  // Three entries share one line, as white space alone separates them. The key Never.There does
  // not exist, and deleting it must not fail the registration.
  const char* script = "HKCR { Delete Old.Name  Delete 'Never.There'  New.Name = s 'n' }";
  ASSERT_EQ(m_registrar.Register(script), S_OK) << m_registrar.ErrorText();
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "Old.Name", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // The key is put back so that unregistration has something it could wrongly delete. Afterwards
  // Old.Name must still open, while New.Name, a plain key of the script, must be gone.
  ASSERT_EQ(RegSetKeyValueString(HKEY_CLASSES_ROOT, "Old.Name", "", "back"), ERROR_SUCCESS);
  ASSERT_EQ(m_registrar.Unregister(script), S_OK);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "Old.Name", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "New.Name", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistrarTest, ReplacementsNeverChangeTheScriptsStructure) {
  // A path holding every character the grammar gives a meaning to lands verbatim.
  const std::string hostile = "/opt/it's {odd} = s 'x' }\n%MODULE%/100%%/m.so";
  // The name is given in lower case and takes the place of the MODULE value from SetUp, so
  // replacement names ignore case. The value holds %MODULE% and %% itself; both must come out
  // unchanged, which means inserted text is not scanned again.
  m_registrar.AddReplacement("module", hostile);
  ASSERT_EQ(m_registrar.Register("HKCR { Thing { InprocServer32 = s '%MODULE%' val Share = s '100%%' } }"), S_OK)
      << m_registrar.ErrorText();
  std::string text;
  ASSERT_EQ(RegGetValueString(HKEY_CLASSES_ROOT, "Thing\\InprocServer32", "", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, hostile);
  // In the script's own text %% stands for one percent sign, unlike in the replacement above.
  ASSERT_EQ(RegGetValueString(HKEY_CLASSES_ROOT, "Thing", "Share", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "100%");
  // In a name too, and unquoted.
  ASSERT_EQ(m_registrar.Register("HKCR { Named_%MODULE% }"), S_OK);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, nullptr, 0, KEY_READ, &key), ERROR_SUCCESS);
  char name[128];
  DWORD length = sizeof name;
  // Index 0 is the new key because subkeys are listed by name and Named_ sorts before Thing.
  // Enumerating instead of opening by path shows that the text became one key name directly below
  // the root.
  ASSERT_EQ(RegEnumKeyEx(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::string(name), "Named_" + hostile);
}

struct BadScript {
  const char* script;
  // Counted from 1; the error text has to begin with it.
  int line;
  // A fragment the message must contain, so the rest of the wording stays free to change.
  const char* words;
};

TEST_F(RegistrarTest, ScriptsThatDoNotParseChangeNothingAndSayWhere) {
  ASSERT_EQ(RegSetKeyValueString(HKEY_CLASSES_ROOT, "Before", "", "b"), ERROR_SUCCESS);
  const std::string before = Export(HKEY_CLASSES_ROOT, nullptr);
  const BadScript cases[] = {
      {"HKXX { A }", 1, "expected a root"},
      {"HKCR A", 1, "expected '{'"},
      {"HKCR {\n A = s 'x'\n B {\n C\n", 5, "never closed"},
      {"HKCR { A = q 'x' }", 1, "unknown value type"},
      {"HKCR { A = s }", 1, "expected a value"},
      {"HKCR {\n\n val = s 'x' }", 3, "expected a name"},
      {"HKCR { val V s 'x' }", 1, "expected '='"},
      {"HKCR { A = d 'ten' }", 1, "not a 32-bit number"},
      {"HKCR { A = d '4294967296' }", 1, "not a 32-bit number"},
      {"HKCR { A = b 'abc' }", 1, "hex digits"},
      {"HKCR { A = s 'never closed }", 1, "never closed"},
      {"HKCR { A = s '%NOBODY%' }", 1, "no value for %NOBODY%"},
      {"HKCR { A = s '50%' }", 1, "lone '%'"},
      {"HKCR { '' }", 1, "may not be empty"},
      {"HKCR { Before = s 'changed' }\nHKCR { = }", 2, "expected a name"},
  };
  for (const BadScript& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(m_registrar.Register(c.script), E_INVALIDARG);
    EXPECT_EQ(m_registrar.ErrorText().rfind("line " + std::to_string(c.line) + ":", 0), 0u) << m_registrar.ErrorText();
    EXPECT_NE(m_registrar.ErrorText().find(c.words), std::string::npos) << m_registrar.ErrorText();
    EXPECT_EQ(m_registrar.Unregister(c.script), E_INVALIDARG);
  }
  // None of these blocks is closed, yet the depth is what must be reported: the limit has to stop
  // the parser before it reaches the end of the text.
  std::string deep = "HKCR {";
  for (int i = 0; i < 200; ++i) deep += " K {";
  EXPECT_EQ(m_registrar.Register(deep), E_INVALIDARG);
  EXPECT_NE(m_registrar.ErrorText().find("nested deeper"), std::string::npos);
  // One comparison at the end covers all the refused calls, Register and Unregister alike.
  EXPECT_EQ(Export(HKEY_CLASSES_ROOT, nullptr), before);
}

TEST_F(RegistrarTest, AFailureHalfwayLeavesNothingOfTheScript) {
  const std::string longName(RegistryMaxKeyNameLength + 1, 'n');
  // The script parses, but its last key name is one character over the limit, so the failure comes
  // while writing. By then First, Child and Second precede it, under two different roots.
  const std::string script = "HKCR { First = s '1' { Child } }\nHKCU { Second { " + longName + " } }";
  const std::string before = Export(HKEY_CLASSES_ROOT, nullptr) + Export(HKEY_CURRENT_USER, nullptr);
  EXPECT_EQ(m_registrar.Register(script), HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
  // The message gives the root's full name although the script says HKCU, and the path down to the
  // key that failed.
  EXPECT_NE(m_registrar.ErrorText().find("line 2: HKEY_CURRENT_USER\\Second\\nnn"), std::string::npos)
      << m_registrar.ErrorText();
  EXPECT_EQ(Export(HKEY_CLASSES_ROOT, nullptr) + Export(HKEY_CURRENT_USER, nullptr), before);
  // Inside a caller's transaction the script's failure is the caller's to roll back.
  {
    RegistryTransaction transaction;
    ASSERT_EQ(RegSetKeyValueString(HKEY_CLASSES_ROOT, "Caller", "", "c"), ERROR_SUCCESS);
    // The registration succeeds inside the caller's transaction, but its changes become lasting
    // only if that one commits. The rollback must take Inner away along with Caller.
    ASSERT_EQ(m_registrar.Register("HKCR { Inner }"), S_OK);
    transaction.Rollback();
  }
  EXPECT_EQ(Export(HKEY_CLASSES_ROOT, nullptr) + Export(HKEY_CURRENT_USER, nullptr), before);
}

TEST_F(RegistrarTest, ScriptsAreFoundAsModuleResources) {
  // Only the address matters: it serves as a module handle that no other object shares, without
  // loading a module.
  static char moduleToken;
  HINSTANCE module = reinterpret_cast<HINSTANCE>(&moduleToken);
  // The length leaves out the terminating null, so the script has to be read by its size.
  RegisterModuleResource(module, RT_REGISTRY, MakeIntResource(102), kScript, static_cast<DWORD>(std::strlen(kScript)));
  ASSERT_EQ(m_registrar.RegisterResource(module, 102), S_OK) << m_registrar.ErrorText();
  EXPECT_EQ(Export(HKEY_CLASSES_ROOT, "CLSID\\{11111111-2222-3333-4444-555555555555}"), kClassText);
  ASSERT_EQ(m_registrar.UnregisterResource(module, 102), S_OK);
  EXPECT_EQ(Export(HKEY_CLASSES_ROOT, "Ondrel.Thing.1"), "<status 2>");
  EXPECT_EQ(m_registrar.RegisterResource(module, 103), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  UnregisterModuleResources(module);
}

// A class with many entries, so that a half-written registration would show.
std::string WideScript() {
  // Sixty subkeys, each with a default value and a number. The last line closes three blocks:
  // {WIDE}, CLSID and HKCR.
  std::string script = "HKCR { NoRemove CLSID { ForceRemove {WIDE} = s 'Wide' {\n";
  for (int i = 0; i < 60; ++i) script += "  Entry" + std::to_string(i) + " = s '%MODULE%' { val N = d " + std::to_string(i) + " }\n";
  return script + "} } }";
}

TEST_F(RegistrarTest, TwoProcessesRegisteringAtOnceLeaveAConsistentStore) {
  const std::string script = WideScript();
  ASSERT_EQ(m_registrar.Register(script), S_OK);
  // Registered once just to record the finished text, then removed, so that the children start
  // from a store without the class.
  const std::string complete = Export(HKEY_CLASSES_ROOT, "CLSID\\{WIDE}");
  ASSERT_EQ(m_registrar.Unregister(script), S_OK);

  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each child sets up its own registrar, replacement included. Test assertions made in a
      // child would not reach the parent, so results are gathered in ok and returned as the exit
      // code.
      Registrar registrar;
      registrar.AddReplacement("MODULE", "/lib/thing.so");
      bool ok = true;
      for (int round = 0; round < 15 && ok; ++round) {
        ok = registrar.Register(script) == S_OK;
        // Even rounds remove the class again, so it keeps appearing and vanishing while the parent
        // looks. Round 14 is even too, so the loop ends with the class removed.
        if (ok && round % 2 == 0) ok = registrar.Unregister(script) == S_OK;
      }
      // The closing registration makes each child's last act a complete one, so the class is whole
      // at the end whichever child finishes last. _exit leaves without running the exit handlers
      // or flushing the buffers copied from the parent.
      _exit(ok && registrar.Register(script) == S_OK ? 0 : 1);
    }
    children.push_back(pid);
  }
  // Meanwhile every look at the class sees it whole or not at all.
  int looks = 0, whole = 0;
  // Starts at the number of children, so there is at least one look, and is counted anew on each
  // pass.
  for (std::size_t running = children.size(); running > 0;) {
    std::string seen = Export(HKEY_CLASSES_ROOT, "CLSID\\{WIDE}");
    ++looks;
    if (seen == complete)
      ++whole;
    else
      ASSERT_EQ(seen, "<status 2>") << "a registration seen half done";
    running = 0;
    for (pid_t& pid : children) {
      if (pid == 0) continue;
      int status = 0;
      // WNOHANG returns 0 while the child still runs, so the parent goes on looking instead of
      // blocking.
      pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a registering process failed";
        // Marks the child as collected. It must be skipped from now on, since waitpid with 0 would
        // wait for any child of the process group.
        pid = 0;
      } else {
        ++running;
      }
    }
  }
  EXPECT_GT(looks, 0);
  EXPECT_EQ(Export(HKEY_CLASSES_ROOT, "CLSID\\{WIDE}"), complete);
}

}  // namespace
