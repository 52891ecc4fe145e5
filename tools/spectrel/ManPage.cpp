#include "tools/spectrel/ManPage.h"

#include <algorithm>
#include <span>

namespace {

const char* const ToolName =
    "spectrel \\- host the OndrelSpectrel2 audio visualisation control: its levels, pictures, videos and a live "
    "view";

const char* const ToolAbout =
    "spectrel hosts the OndrelSpectrel2 control the way a container does, through its class factory and standard "
    "interfaces. It analyses audio as a host drives the control and prints the levels, draws the control into "
    "pictures, frame sequences and videos, offline and the same on every run, shows it live in a window, saves "
    "and shows its properties, and registers its module. Each job is a command:";

const char* const ToolNotes =
    "Without an input file the built-in demo signal is used. Files are written whole or not at all: into a "
    "temporary file beside the target, renamed over it when complete, so that a failed run leaves what was "
    "there; - writes to standard output, and a device or pipe given as output is written in place. The control "
    "comes from the module --module names, else from the registered class OndrelSpectrel2.Spectrel2, else from "
    "the OndrelSpectrel2.so beside spectrel or in ondrelspectrel2/ beside its libraries.";

struct Entry {
  const char* name;
  const char* text;
};

constexpr Entry Environment[] = {
    {"ONDREL_REGISTRY", "the registry file to use instead of the default one"},
    {"XDG_DATA_HOME", "where the default registry lies, as ondrel/registry.db (default ~/.local/share)"},
    {"ONDREL_DISPLAY", "what view's --display auto chooses: x11 or headless"},
    {"DISPLAY", "the X server the viewer shows its window on"},
};

constexpr Entry Files[] = {
    {"~/.local/share/ondrel/registry.db", "the registry, where register writes the control's entries"},
    {"OndrelSpectrel2.so", "the control's module beside spectrel, used when no other is registered or named"},
    {"../lib/ondrelspectrel2/OndrelSpectrel2.so",
     "where the install step puts that module: in ondrelspectrel2/ beside the libraries spectrel runs on"},
};

const char* const Examples =
    "  spectrel levels song.wav --size 4096 --window hann\n"
    "  spectrel render song.wav --mode fire --border raised --geometry 800x400 -o fire.png\n"
    "  spectrel render song.wav --video song.mp4 --fps 30\n"
    "  spectrel save --mode fire --set ScaleFont.Size=9 doc.cfb\n"
    "  spectrel show doc.cfb\n"
    "  spectrel view song.wav --mode fire";

// A roff line that starts with a request character would be read as one.
std::string Line(const std::string& text) {
  const std::string escaped = RoffEscape(text);
  return (!escaped.empty() && (escaped[0] == '.' || escaped[0] == '\'') ? "\\&" : "") + escaped + "\n";
}

void AppendText(const std::string& text, std::string* out) {
  for (const std::vector<TextPiece>& paragraph : Paragraphs(text)) {
    *out += ".PP\n";
    bool literal = false;
    for (const TextPiece& piece : paragraph) {
      if (piece.verbatim != literal) *out += piece.verbatim ? ".nf\n" : ".fi\n";
      literal = piece.verbatim;
      *out += Line(piece.text);
    }
    if (literal) *out += ".fi\n";
  }
}

std::string Head(const Option& option) {
  std::string head;
  if (option.shortName) head = "\\fB\\-" + std::string(1, option.shortName) + "\\fR, ";
  head += "\\fB" + RoffEscape("--" + option.name) + "\\fR";
  if (option.TakesValue()) {
    const std::string value = "\\fI" + RoffEscape(option.value) + "\\fR";
    head += option.implicitValue ? " [" + value + "]" : " " + value;
  }
  return head;
}

void AppendOptions(const CommandTable& table, std::string* out) {
  *out += ".PP\nOptions:\n";
  const std::vector<Option> options = table.Options();
  for (std::size_t i = 0; i < options.size();) {
    std::string heads = Head(options[i]);
    const std::string& help = options[i].help;
    for (++i; i < options.size() && options[i].help.empty(); ++i) heads += ", " + Head(options[i]);
    *out += ".TP\n" + heads + "\n" + Line(help);
  }
}

void AppendEntries(const char* section, std::span<const Entry> entries, std::string* out) {
  *out += std::string(".SH ") + section + "\n";
  for (const Entry& e : entries) *out += ".TP\n.B " + RoffEscape(e.name) + "\n" + Line(e.text);
}

}  // namespace

std::string RoffEscape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, NoBreakSpace.size(), NoBreakSpace) == 0) {
      out += "\\ ";
      i += NoBreakSpace.size() - 1;
    } else if (text[i] == '\\') {
      out += "\\e";
    } else if (text[i] == '-') {
      out += "\\-";
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string ManPage(const std::vector<Command>& commands) {
  std::string page = ".\\\" Made from spectrel's option tables when it is built.\n";
  page += ".TH SPECTREL 1 \"\" \"" + RoffEscape(VersionText()) +
          "\" \"User Commands\"\n";
  page += ".SH NAME\n" + std::string(ToolName) + "\n";
  page += ".SH SYNOPSIS\n.B spectrel\n.I COMMAND\n.RI [ options ]\n.RI [ arguments ]\n.br\n"
          ".B spectrel \\-\\-help\n.br\n.B spectrel \\-\\-version\n";
  page += ".SH DESCRIPTION\n" + Line(ToolAbout);
  for (const Command& c : commands) page += ".TP\n.B " + RoffEscape(c.name) + "\n" + Line(c.summary);
  AppendText(ToolNotes, &page);

  page += ".SH COMMANDS\n";
  std::vector<const CommandTable*> done;
  for (const Command& c : commands) {
    const CommandTable& table = c.table();
    if (std::find(done.begin(), done.end(), &table) != done.end()) continue;
    done.push_back(&table);
    // Commands that share a table (register, unregister) share a section.
    std::string title;
    for (const Command& other : commands) {
      if (&other.table() == &table) title += (title.empty() ? "spectrel " : ", spectrel ") + std::string(other.name);
    }
    page += ".SS \"" + title + "\"\n.nf\n";
    for (const std::string& usage : table.usage) page += Line(usage);
    page += ".fi\n";
    AppendText(table.about, &page);
    AppendOptions(table, &page);
    AppendText(table.notes, &page);
  }

  page += ".SH \"EXIT STATUS\"\n" +
          Line("0 when the command did its job; 2 for every failure (bad input or options, an input that cannot "
               "be read, a file that cannot be written), with one line on standard error that says what went "
               "wrong.");
  AppendEntries("ENVIRONMENT", Environment, &page);
  AppendEntries("FILES", Files, &page);
  page += ".SH EXAMPLES\n";
  AppendText(Examples, &page);
  return page;
}
