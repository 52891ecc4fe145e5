#include "tools/spectrel/BashCompletion.h"

namespace {

// A word as the shell reads it literally.
std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Joined(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& w : words) joined += " " + Quoted(w);
  return joined;
}

// What is offered at a place: the kind for _spectrel_offer, with its words.
std::string Offer(Completion completion, const std::vector<std::string>& words) {
  switch (completion) {
    case Completion::Files:
      return "_spectrel_offer files \"$cur\"";
    case Completion::Folders:
      return "_spectrel_offer folders \"$cur\"";
    case Completion::Words:
      return "_spectrel_offer words \"$cur\"" + Joined(words);
    case Completion::Nothing:
      break;
  }
  return "";
}

const char* const Prologue = R"(# bash completion for spectrel, made from its option tables when it is built.

# Offers files, folders or the words given that start with what is typed.
_spectrel_offer()
{
    local kind=$1 cur=$2
    shift 2
    case $kind in
    files)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
    folders)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$cur") ;;
    words)
        mapfile -t COMPREPLY < <(compgen -W "$*" -- "$cur") ;;
    esac
}

_spectrel()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    (( COMP_CWORD > 0 )) && prev=${COMP_WORDS[COMP_CWORD-1]}
    # Where "=" breaks words, "--window=ha" arrives as "--window" "=" "ha".
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]] && (( COMP_CWORD > 1 )); then
        prev=${COMP_WORDS[COMP_CWORD-2]}
    fi
    COMPREPLY=()
)";

}  // namespace

std::string BashCompletion(const std::vector<Command>& commands) {
  std::string script = Prologue;
  std::vector<std::string> first;
  for (const Command& c : commands) first.push_back(c.name);
  first.insert(first.end(), {"--help", "--version"});
  script += "    if (( COMP_CWORD == 1 )); then\n        _spectrel_offer words \"$cur\"" + Joined(first) +
            "\n        return 0\n    fi\n";
  script += "    case ${COMP_WORDS[1]} in\n";
  for (const Command& c : commands) {
    const CommandTable& table = c.table();
    std::vector<std::string> spellings;
    std::string values;
    for (const Option& option : table.Options()) {
      spellings.push_back("--" + option.name);
      std::string pattern = "--" + option.name;
      if (option.shortName) {
        spellings.push_back(std::string("-") + option.shortName);
        pattern += std::string("|-") + option.shortName;
      }
      if (!option.TakesValue()) continue;
      const std::string offer = Offer(option.completion, option.words);
      values += "        " + pattern + ")\n            ";
      // A value that may be left out gives way to an option that follows instead.
      if (option.implicitValue)
        values += "[[ $cur == -* ]] || { " + (offer.empty() ? "" : offer + "; ") + "return 0; } ;;\n";
      else
        values += (offer.empty() ? "" : offer + "; ") + "return 0 ;;\n";
    }
    script += "    " + std::string(c.name) + ")\n";
    if (!values.empty()) script += "        case $prev in\n" + values + "        esac\n";
    script += "        if [[ $cur == -* ]]; then\n            _spectrel_offer words \"$cur\"" + Joined(spellings) + "\n";
    const std::string operands = Offer(table.operands, table.operandWords);
    if (!operands.empty()) script += "        else\n            " + operands + "\n";
    script += "        fi ;;\n";
  }
  script += "    esac\n    return 0\n}\ncomplete -F _spectrel spectrel\n";
  return script;
}
