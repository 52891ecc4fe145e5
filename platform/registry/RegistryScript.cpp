/*
 * Turns the text of a registry script into a list of trees, one per root block, without touching
 * the registry itself. ParseRegistryScript runs a recursive descent parser that looks one token
 * ahead: Script reads the roots, Body the lines of a block, and Line goes back to Body for nested
 * blocks. Each step expects its first token in m_token and leaves the token after its own text
 * there. Replacements are made after the text has been split into tokens, so a replaced value
 * can't add braces, quotes or keywords. The first error stops the parse, and false is passed up
 * through all the steps.
 */
#include "platform/registry/RegistryScript.h"

#include <cstdint>

#include "platform/registry/RegistryStore.h"

namespace ondrel::registry {

namespace {

// The line is the one where the token starts, which matters for a quoted string that runs over
// several lines.
struct Token {
  enum class Kind { Word, Quoted, Open, Close, Equals, End };
  Kind kind = Kind::End;
  std::string text;
  int line = 1;
};

bool IsSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\f' || ch == '\v'; }

bool SameWord(std::string_view a, std::string_view b) { return FoldName(a) == FoldName(b); }

// The script and the replacements are held by view and reference, so both must outlive the parser.
// A parser is good for one run, because the position isn't set back.
class Parser {
 public:
  Parser(std::string_view script, const Replacements& replacements) : m_script(script), m_replacements(replacements) {}

  bool Script(std::vector<ScriptTree>* trees) {
    if (!Advance()) return false;
    while (m_token.kind != Token::Kind::End) {
      ScriptTree tree{};
      // Only an unquoted word can name a root. The order of the tests matters, since RootOf should
      // see just the text of a word.
      if (m_token.kind != Token::Kind::Word || !RootOf(m_token.text, &tree.root))
        return Error("expected a root (HKCR, HKCU, HKLM) but found " + Describe(m_token));
      if (!Advance()) return false;
      if (m_token.kind != Token::Kind::Open) return Error("expected '{' after the root");
      if (!Advance() || !Body(&tree.lines, 1)) return false;
      trees->push_back(std::move(tree));
    }
    return true;
  }

  const std::string& ErrorText() const { return m_error; }

 private:
  static bool RootOf(std::string_view word, HKEY* root) {
    if (SameWord(word, "HKCR") || SameWord(word, "HKEY_CLASSES_ROOT")) {
      *root = HKEY_CLASSES_ROOT;
    } else if (SameWord(word, "HKCU") || SameWord(word, "HKEY_CURRENT_USER")) {
      *root = HKEY_CURRENT_USER;
    } else if (SameWord(word, "HKLM") || SameWord(word, "HKEY_LOCAL_MACHINE")) {
      *root = HKEY_LOCAL_MACHINE;
    } else {
      return false;
    }
    return true;
  }

  static std::string Describe(const Token& token) {
    switch (token.kind) {
      case Token::Kind::Word: return "'" + token.text + "'";
      case Token::Kind::Quoted: return "the quoted '" + token.text + "'";
      case Token::Kind::Open: return "'{'";
      case Token::Kind::Close: return "'}'";
      case Token::Kind::Equals: return "'='";
      case Token::Kind::End: return "the end of the script";
    }
    return "?";
  }

  // Returns false so that a failing step can report and leave in one statement. The line comes
  // from the current token, so an unclosed string is reported where it begins.
  bool Error(std::string text) {
    m_error = "line " + std::to_string(m_token.line) + ": " + text;
    return false;
  }

  // Reads the next token into m_token.
  bool Advance() {
    while (m_at < m_script.size() && IsSpace(m_script[m_at])) {
      if (m_script[m_at] == '\n') ++m_line;
      ++m_at;
    }
    m_token = Token{};
    m_token.line = m_line;
    // The fresh Token already has the kind End, so nothing more needs setting. Calling Advance
    // again at the end gives End again.
    if (m_at == m_script.size()) return true;
    const char first = m_script[m_at];
    if (first == '=') {
      m_token.kind = Token::Kind::Equals;
      ++m_at;
      return true;
    }
    if (first == '\'') {
      m_token.kind = Token::Kind::Quoted;
      ++m_at;
      while (true) {
        if (m_at == m_script.size()) return Error("a quoted string is never closed");
        char ch = m_script[m_at++];
        if (ch == '\n') ++m_line;
        if (ch == '\'') {
          // Two quotes in a row stand for one inside the string, so 'it''s' gives it's. A single
          // quote ends it.
          if (m_at < m_script.size() && m_script[m_at] == '\'') {
            m_token.text += '\'';
            ++m_at;
            continue;
          }
          return true;
        }
        m_token.text += ch;
      }
    }
    const std::size_t start = m_at;
    // Braces don't end a word, so a block's brace must have white space around it: "a{" is one
    // word. This is what lets a name such as {ab} be written without quotes. An equals sign or a
    // quote does end a word, so a=b is three tokens.
    while (m_at < m_script.size() && !IsSpace(m_script[m_at]) && m_script[m_at] != '=' && m_script[m_at] != '\'')
      ++m_at;
    m_token.text.assign(m_script.substr(start, m_at - start));
    if (m_token.text == "{")
      m_token.kind = Token::Kind::Open;
    else if (m_token.text == "}")
      m_token.kind = Token::Kind::Close;
    else
      m_token.kind = Token::Kind::Word;
    return true;
  }

  // A quoted token never counts as a keyword, so a key that is really called Delete or val can be
  // written in quotes.
  bool IsKeyword(const char* keyword) const {
    return m_token.kind == Token::Kind::Word && SameWord(m_token.text, keyword);
  }

  // %NAME% → its value, %% → %, inside one word or quoted string.
  bool Substitute(const std::string& text, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '%') {
        *out += text[i];
        continue;
      }
      // In "a%%b" the closing sign follows at once, the name is empty and one % is written. In
      // "%X%" the name is X. The inserted value isn't scanned again, so a % inside it stays as it
      // is.
      std::size_t close = text.find('%', i + 1);
      if (close == std::string::npos) return Error("a lone '%' in '" + text + "' (write %% for one)");
      std::string_view name = std::string_view(text).substr(i + 1, close - i - 1);
      if (name.empty()) {
        *out += '%';
      } else {
        const std::string* value = nullptr;
        // The search doesn't stop at a match, so if several names fold alike the last one wins.
        for (const auto& [known, replacement] : m_replacements)
          if (SameWord(known, name)) value = &replacement;
        if (!value) return Error("no value for %" + std::string(name) + "%");
        *out += *value;
      }
      i = close;
    }
    return true;
  }

  // A key or value name: a word or a quoted string, with replacements made.
  bool Name(std::string* name) {
    if (m_token.kind != Token::Kind::Word && m_token.kind != Token::Kind::Quoted)
      return Error("expected a name but found " + Describe(m_token));
    if (!Substitute(m_token.text, name)) return false;
    // Tested after the replacements, so a name that consists only of an empty replacement is
    // refused as well.
    if (name->empty()) return Error("a name may not be empty");
    return Advance();
  }

  bool Value(ScriptLine* line) {
    if (m_token.kind != Token::Kind::Word || m_token.text.size() != 1)
      return Error("expected a value type (s, d, b or m) but found " + Describe(m_token));
    // The cases below are lower case, so this relies on FoldName folding to lower case. The length
    // of 1 was checked above.
    const char type = static_cast<char>(FoldName(m_token.text)[0]);
    if (!Advance()) return false;
    if (m_token.kind != Token::Kind::Word && m_token.kind != Token::Kind::Quoted)
      return Error("expected a value but found " + Describe(m_token));
    std::string text;
    // Replaced before the type is applied, so a replacement can also supply a number or hex
    // digits.
    if (!Substitute(m_token.text, &text)) return false;
    line->hasValue = true;
    switch (type) {
      case 's':
        line->type = REG_SZ;
        line->data = text + '\0';
        break;
      case 'd': {
        std::uint32_t number = 0;
        if (!Number(text, &number)) return Error("'" + text + "' is not a 32-bit number");
        line->type = REG_DWORD;
        line->data.clear();
        // The lowest byte goes first whatever the machine's own order: 0x12345678 becomes 78 56 34
        // 12.
        for (int i = 0; i < 4; ++i) line->data += static_cast<char>((number >> (8 * i)) & 0xFF);
        break;
      }
      case 'b':
        line->type = REG_BINARY;
        if (!HexBytes(text, &line->data)) return Error("'" + text + "' is not an even number of hex digits");
        break;
      case 'm': {
        line->type = REG_MULTI_SZ;
        line->data.clear();
        std::size_t from = 0;
        while (true) {
          // The separator is the two characters backslash and 0 as typed in the script, not a null
          // byte. The text a\0b becomes a, null, b, null, and the null after the loop ends the
          // list, five bytes in all.
          std::size_t split = text.find("\\0", from);
          line->data += text.substr(from, split == std::string::npos ? std::string::npos : split - from);
          line->data += '\0';
          if (split == std::string::npos) break;
          from = split + 2;
        }
        line->data += '\0';
        break;
      }
      default:
        return Error(std::string("unknown value type '") + type + "' (s, d, b or m)");
    }
    return Advance();
  }

  // Takes decimal or 0x digits with an optional minus, from -0x80000000 to 0xFFFFFFFF. Negative
  // numbers are stored as two's complement, so -1 gives 0xFFFFFFFF.
  static bool Number(const std::string& text, std::uint32_t* number) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && digits[0] == '-') {
      negative = true;
      digits.remove_prefix(1);
    }
    unsigned base = 10;
    // More than two characters are required, so a bare "0x" is read as decimal and fails at the x.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
      base = 16;
      digits.remove_prefix(2);
    }
    if (digits.empty()) return false;
    std::uint64_t value = 0;
    for (char ch : digits) {
      unsigned digit;
      if (ch >= '0' && ch <= '9')
        digit = static_cast<unsigned>(ch - '0');
      else if (base == 16 && ch >= 'a' && ch <= 'f')
        digit = static_cast<unsigned>(ch - 'a' + 10);
      else if (base == 16 && ch >= 'A' && ch <= 'F')
        digit = static_cast<unsigned>(ch - 'A' + 10);
      else
        return false;
      value = value * base + digit;
      // Tested after every digit, so value is at most 0xFFFFFFFF before the next multiplication
      // and the 64-bit arithmetic can't overflow, however long the text is.
      if (value > 0xFFFFFFFFull) return false;
    }
    if (negative) {
      if (value > 0x80000000ull) return false;
      // The mask matters for "-0": 0x100000000 minus 0 doesn't fit in 32 bits and is brought back
      // to 0.
      value = (0x100000000ull - value) & 0xFFFFFFFFull;
    }
    *number = static_cast<std::uint32_t>(value);
    return true;
  }

  static bool HexBytes(const std::string& text, std::string* bytes) {
    // An empty text passes and gives a binary value of no bytes. Otherwise two digits make one
    // byte, so "0aFF" becomes 0A FF.
    if (text.size() % 2) return false;
    bytes->clear();
    auto nibble = [](char ch) -> int {
      if (ch >= '0' && ch <= '9') return ch - '0';
      if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
      if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
      return -1;
    };
    for (std::size_t i = 0; i < text.size(); i += 2) {
      int high = nibble(text[i]);
      int low = nibble(text[i + 1]);
      if (high < 0 || low < 0) return false;
      *bytes += static_cast<char>(high * 16 + low);
    }
    return true;
  }

  // Lines up to the block's closing brace, which is consumed.
  bool Body(std::vector<ScriptLine>* lines, int depth) {
    // Body and Line call each other for nested blocks, so this limit also bounds the use of the
    // stack. The outermost block has depth 1.
    if (depth > ScriptMaxDepth) return Error("blocks nested deeper than " + std::to_string(ScriptMaxDepth));
    while (m_token.kind != Token::Kind::Close) {
      if (m_token.kind == Token::Kind::End) return Error("a block is never closed (missing '}')");
      ScriptLine line;
      line.line = m_token.line;
      if (!Line(&line, depth)) return false;
      lines->push_back(std::move(line));
    }
    return Advance();
  }

  bool Line(ScriptLine* line, int depth) {
    // Keywords are tried before names. Delete takes just a name, and val needs both an equals sign
    // and a value; neither can open a block.
    if (IsKeyword("Delete")) {
      line->kind = ScriptLine::Kind::Delete;
      if (!Advance()) return false;
      return Name(&line->name);
    }
    if (IsKeyword("val")) {
      line->kind = ScriptLine::Kind::Value;
      if (!Advance() || !Name(&line->name)) return false;
      if (m_token.kind != Token::Kind::Equals) return Error("expected '=' after the value's name");
      if (!Advance()) return false;
      return Value(line);
    }
    if (IsKeyword("ForceRemove")) {
      line->flag = ScriptLine::Flag::ForceRemove;
      if (!Advance()) return false;
    } else if (IsKeyword("NoRemove")) {
      line->flag = ScriptLine::Flag::NoRemove;
      if (!Advance()) return false;
    }
    if (!Name(&line->name)) return false;
    // A key may have a value, a block, both or neither. A value written here has no name of its
    // own and belongs to the key line itself.
    if (m_token.kind == Token::Kind::Equals) {
      if (!Advance() || !Value(line)) return false;
    }
    if (m_token.kind == Token::Kind::Open) {
      if (!Advance()) return false;
      return Body(&line->children, depth + 1);
    }
    return true;
  }

  std::string_view m_script;
  const Replacements& m_replacements;
  std::size_t m_at = 0;
  int m_line = 1;
  Token m_token;
  std::string m_error;
};

}  // namespace

bool ParseRegistryScript(std::string_view script, const Replacements& replacements, std::vector<ScriptTree>* trees,
                         std::string* error) {
  trees->clear();
  Parser parser(script, replacements);
  if (parser.Script(trees)) return true;
  // Script adds each root block as it is finished, so an error in a later one would leave the
  // earlier trees behind. They are dropped so that a caller never gets part of a script.
  trees->clear();
  if (error) *error = parser.ErrorText();
  return false;
}

}  // namespace ondrel::registry
