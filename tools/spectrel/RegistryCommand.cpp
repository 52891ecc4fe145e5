// Prints the registry's entries under a key in its text export format, so that a user sees what
// registration wrote.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/registry/RegistryText.h"
#include "tools/spectrel/Command.h"
#include "tools/spectrel/CommandLine.h"
#include "tools/spectrel/ControlSource.h"

namespace {

const CommandTable& RegistryTable() {
  static const CommandTable table{
      .usage = {"spectrel registry [KEY]"},
      .about = "Prints the registry's entries under KEY (default HKEY_CLASSES_ROOT) in the registry's text "
               "export format: the key and every key below it, each with its values. KEY is a root, "
               "HKEY_CLASSES_ROOT, HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE (or HKCR, HKCU, HKLM), and a path "
               "below it with backslashes, e.g. 'HKCR\\CLSID\\{F9C9C079-500A-4AD5-86C4-75DD4FC48892}'. Without "
               "KEY a comment line under the header first says whether the control is registered, which module "
               "its class names and whether that module loads, and which module the commands use.",
      .operands = Completion::Words,
      .operandWords = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKCR", "HKCU", "HKLM"},
  };
  return table;
}

// Accepts the long and short root names in any case; root is left untouched when the name is
// neither.
bool RootOf(const std::string& name, HKEY* root) {
  std::string upper;
  // Converts only a to z by hand, so the result doesn't depend on the locale and other bytes pass
  // unchanged.
  for (char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (upper == "HKEY_CLASSES_ROOT" || upper == "HKCR") {
    *root = HKEY_CLASSES_ROOT;
  } else if (upper == "HKEY_CURRENT_USER" || upper == "HKCU") {
    *root = HKEY_CURRENT_USER;
  } else if (upper == "HKEY_LOCAL_MACHINE" || upper == "HKLM") {
    *root = HKEY_LOCAL_MACHINE;
  } else {
    return false;
  }
  return true;
}

// "; OndrelSpectrel2.Spectrel2 is registered: PATH, which loads", a comment line of the export
// format, so that the text stays one the registry reads back.
bool RegistrationComment(std::string* line, std::string* error) {
  ControlRegistration registration;
  if (!ReadControlRegistration(&registration, error)) return false;
  const std::string built = BuiltModulePath();
  const std::string fallback = built.empty() ? std::string("no module lies beside spectrel")
                                             : "commands use " + built;
  *line = std::string("; ") + ControlProgId;
  if (!registration.registered) {
    *line += " is not registered: " + fallback;
  } else {
    const std::string module = registration.module.empty() ? std::string("no module") : registration.module;
    *line += " is registered: " + module;
    *line += registration.loads ? ", which loads" : ", which does not load (" + registration.why + "): " + fallback;
  }
  return true;
}

bool RunRegistry(const ParsedArguments& parsed, std::string* error) {
  if (parsed.Positional().size() > 1) {
    *error = "one key at most";
    return false;
  }
  const std::string key = parsed.Positional().empty() ? "HKEY_CLASSES_ROOT" : parsed.Positional()[0];
  const std::size_t slash = key.find('\\');
  HKEY root = nullptr;
  if (!RootOf(key.substr(0, slash), &root)) {
    *error = key + ": not below a root (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE)";
    return false;
  }
  const std::string path = slash == std::string::npos ? std::string() : key.substr(slash + 1);
  std::string text;
  const LSTATUS status = RegExportText(root, path.c_str(), &text);
  if (status != ERROR_SUCCESS) {
    const std::string store = RegStoreErrorText();
    if (!store.empty())
      *error = store;
    else if (status == ERROR_FILE_NOT_FOUND)
      *error = key + ": no such key in " + RegStorePath();
    else if (status == ERROR_INVALID_PARAMETER)
      *error = key + ": not a key name (empty or overlong parts)";
    else
      *error = key + ": the registry refused (error " + std::to_string(status) + ")";
    return false;
  }
  if (parsed.Positional().empty()) {
    std::string status;
    if (!RegistrationComment(&status, error)) return false;
    const std::size_t header = text.find("\n\n");
    text.insert(header == std::string::npos ? text.size() : header + 2, status + "\n\n");
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0;
}

const CommandRegistration RegistryCommand{{"registry", "print the registry's entries under a key", RunRegistry, RegistryTable}};

}  // namespace
