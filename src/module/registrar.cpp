// The registry script interpreter: a lexer that expands replacements inside tokens, a parser
// that builds the whole tree first, and two walks over it (registration, unregistration).
#include "module/registrar.h"

#include <cwctype>
#include <optional>

namespace tessel::module {
namespace {

using platform::RegistryKey;
using platform::RegistryType;
namespace regerr = platform::registry_error;

// Name limits in characters, tested after replacements are expanded. 255 and 16383 are the
// registry's own limits for one key name and one value name.
constexpr std::size_t kMaxKeyName = 255;
constexpr std::size_t kMaxValueName = 16383;
constexpr std::size_t kMaxReplacementName = 256;

// Zero stays S_OK and a negative code passes through as an HRESULT already made. A positive code
// keeps its low 16 bits: 5 becomes 0x80070005.
HRESULT hresult_from_win32(long code) {
  if (code <= 0) return static_cast<HRESULT>(code);
  return static_cast<HRESULT>(0x80070000u | (static_cast<unsigned long>(code) & 0xFFFFu));
}

bool iequals(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::towupper(static_cast<wint_t>(a[i])) != std::towupper(static_cast<wint_t>(b[i])))
      return false;
  return true;
}

// The default type is End, so a token that scan() leaves untouched marks the end of the script.
// `text` holds the expanded text, and `line` is the line on which the token starts.
struct Token {
  enum class Type { Word, LBrace, RBrace, Equals, End } type = Type::End;
  std::wstring text;
  bool quoted = false;
  int line = 1;
};

// The script and the replacements are borrowed, so both must outlive the lexer. At most one token
// is read ahead; `pos_` and `line_` then already stand behind that token.
class Lexer {
public:
  Lexer(std::wstring_view text, const std::vector<RegistrarReplacement>& replacements)
      : text_(text), replacements_(replacements) {}

  // The next token, or nullopt with `error` set.
  std::optional<Token> next(std::wstring& error) {
    if (peeked_) {
      Token t = std::move(*peeked_);
      // Moving out of an optional leaves it engaged, so without this reset the next call would
      // return the moved-from token.
      peeked_.reset();
      return t;
    }
    return scan(error);
  }

  std::optional<Token> peek(std::wstring& error) {
    if (!peeked_) {
      auto t = scan(error);
      if (!t) return std::nullopt;
      peeked_ = std::move(t);
    }
    return *peeked_;
  }

  int line() const { return line_; }

private:
  std::optional<Token> scan(std::wstring& error) {
    while (pos_ < text_.size() && std::iswspace(static_cast<wint_t>(text_[pos_]))) {
      if (text_[pos_] == L'\n') ++line_;
      ++pos_;
    }
    Token t;
    t.line = line_;
    if (pos_ >= text_.size()) return t;
    // A quote opens a quoted name only as the first character of a token; inside an unquoted word
    // it is an ordinary character.
    if (text_[pos_] == L'\'') {
      t.type = Token::Type::Word;
      t.quoted = true;
      ++pos_;
      while (true) {
        if (pos_ >= text_.size()) {
          error = L"unterminated quoted name";
          return std::nullopt;
        }
        wchar_t c = text_[pos_];
        if (c == L'\'') {
          // Two quotes in a row stand for one and do not close the name: 'it''s' gives it's.
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == L'\'') {
            t.text.push_back(L'\'');
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        if (c == L'\n') ++line_;
        if (!take_char(t.text, error)) return std::nullopt;
        // The test follows each step because one replacement can add many characters at once. It
        // counts characters; make_value() applies the same limit again to the encoded bytes.
        if (t.text.size() > kMaxValueBytes) {
          error = L"quoted text too long";
          return std::nullopt;
        }
      }
      return t;
    }
    std::size_t start = pos_;
    t.type = Token::Type::Word;
    // Only white space ends an unquoted word, so braces and '=' need space around them: Foo{ is
    // one word. White space between two percent signs is consumed by take_char() as part of the
    // replacement name.
    while (pos_ < text_.size() && !std::iswspace(static_cast<wint_t>(text_[pos_]))) {
      if (!take_char(t.text, error)) return std::nullopt;
      if (t.text.size() > kMaxValueBytes) {
        error = L"name too long";
        return std::nullopt;
      }
    }
    // The length is measured in the script, not in the expanded text. A replacement whose value is
    // "{" therefore stays a word, and a quoted '{' never gets here.
    if (pos_ - start == 1) {
      switch (text_[start]) {
        case L'{': t.type = Token::Type::LBrace; break;
        case L'}': t.type = Token::Type::RBrace; break;
        case L'=': t.type = Token::Type::Equals; break;
        default: break;
      }
    }
    return t;
  }

  // Appends the character at pos_ to `out`, expanding %NAME% and %%.
  bool take_char(std::wstring& out, std::wstring& error) {
    wchar_t c = text_[pos_];
    if (c == L'\0') {
      error = L"zero character in the script";
      return false;
    }
    if (c != L'%') {
      out.push_back(c);
      ++pos_;
      return true;
    }
    std::size_t close = text_.find(L'%', pos_ + 1);
    // The text between the percent signs may be 0 to 256 characters long. For %% the closing sign
    // is at pos_ + 1, the name is empty, and one literal percent sign results.
    if (close == std::wstring_view::npos || close - pos_ - 1 > kMaxReplacementName) {
      error = L"unterminated replacement (a '%' without its closing '%')";
      return false;
    }
    std::wstring_view name = text_.substr(pos_ + 1, close - pos_ - 1);
    pos_ = close + 1;
    if (name.empty()) {
      out.push_back(L'%');
      return true;
    }
    for (const auto& r : replacements_) {
      if (iequals(r.name, name)) {
        // The value is appended as it is and not scanned again, so quotes, spaces or percent signs
        // in it neither end the token nor start another replacement. With duplicate names the
        // first entry wins.
        out += r.value;
        return true;
      }
    }
    error = L"unknown replacement %" + std::wstring(name) + L"%";
    return false;
  }

  std::wstring_view text_;
  const std::vector<RegistrarReplacement>& replacements_;
  std::size_t pos_ = 0;
  int line_ = 1;
  std::optional<Token> peeked_;
};

struct RootName {
  const wchar_t* name;
  platform::RegistryRoot root;
};
// Each root has a short and a long spelling, matched without regard to case.
constexpr RootName kRoots[] = {
    {L"HKCR", platform::RegistryRoot::ClassesRoot},
    {L"HKEY_CLASSES_ROOT", platform::RegistryRoot::ClassesRoot},
    {L"HKCU", platform::RegistryRoot::CurrentUser},
    {L"HKEY_CURRENT_USER", platform::RegistryRoot::CurrentUser},
    {L"HKLM", platform::RegistryRoot::LocalMachine},
    {L"HKEY_LOCAL_MACHINE", platform::RegistryRoot::LocalMachine},
    {L"HKU", platform::RegistryRoot::Users},
    {L"HKEY_USERS", platform::RegistryRoot::Users},
    {L"HKCC", platform::RegistryRoot::CurrentConfig},
    {L"HKEY_CURRENT_CONFIG", platform::RegistryRoot::CurrentConfig},
};

int hex_digit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

void append_utf16(std::vector<std::uint8_t>& data, const std::wstring& text) {
  std::vector<std::uint8_t> s = platform::registry_string_data(text);
  data.insert(data.end(), s.begin(), s.end());
}

// Turns the text of a typed value into registry data.
bool make_value(const std::wstring& type, const std::wstring& text, RegistrarValue& value,
                std::wstring& error) {
  if (iequals(type, L"s")) {
    value.type = RegistryType::String;
    value.data = platform::registry_string_data(text);
  } else if (iequals(type, L"d")) {
    // 64 bits leave room for one digit too many: n is at most 0xFFFFFFFF before each step, so the
    // product cannot wrap before the range test. 4294967295 passes; 4294967296 fails at its last
    // digit.
    std::uint64_t n = 0;
    std::size_t i = 0;
    // Something must follow the prefix: 0x1F is read as 31, while a bare 0x is taken as decimal
    // and fails on the x.
    bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
    if (hex) i = 2;
    if (i >= text.size()) {
      error = L"empty DWORD value";
      return false;
    }
    for (; i < text.size(); ++i) {
      int d = hex ? hex_digit(text[i]) : (text[i] >= L'0' && text[i] <= L'9' ? text[i] - L'0' : -1);
      if (d < 0) {
        error = L"DWORD value is not a number: " + text;
        return false;
      }
      n = n * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
      if (n > 0xFFFFFFFFull) {
        error = L"DWORD value out of range: " + text;
        return false;
      }
    }
    value.type = RegistryType::Dword;
    // A DWORD is stored low byte first, whatever the host's byte order: 0x12345678 becomes 78 56
    // 34 12.
    value.data = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                  static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
  } else if (iequals(type, L"b")) {
    // Two digits make one byte, so 0aFF gives 0A FF. Empty text is accepted and gives a value of
    // no bytes.
    if (text.size() % 2 != 0) {
      error = L"binary value has an odd number of hex digits";
      return false;
    }
    value.type = RegistryType::Binary;
    value.data.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
      int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
      if (hi < 0 || lo < 0) {
        error = L"binary value is not hex: " + text;
        return false;
      }
      value.data.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
  } else if (iequals(type, L"m")) {
    value.type = RegistryType::MultiString;
    value.data.clear();
    std::size_t start = 0;
    while (true) {
      // The separator is the two characters backslash and 0 as typed in the script, not a zero
      // character: a\0b gives the strings a and b.
      std::size_t sep = text.find(L"\\0", start);
      append_utf16(value.data, text.substr(start, sep == std::wstring::npos ? sep : sep - start));
      if (sep == std::wstring::npos) break;
      start = sep + 2;
    }
    // Multi-string data ends with one more zero unit after its last string; these two bytes are
    // that unit.
    value.data.push_back(0);
    value.data.push_back(0);
  } else {
    error = L"unknown value type '" + type + L"' (s, d, b or m)";
    return false;
  }
  if (value.data.size() > kMaxValueBytes) {
    error = L"value too long";
    return false;
  }
  return true;
}

// A recursive-descent parser. In HKCR { Foo = s 'Bar' { val X = d 5 } }, parse() reads the root
// and its brace, parse_keys() reads Foo with its default value, then calls itself for the block
// holding X. Errors collect in `error_` and `line_` while false travels up, and fail() in parse()
// turns them into the caller's message.
class Parser {
public:
  Parser(std::wstring_view text, const std::vector<RegistrarReplacement>& replacements)
      : lexer_(text, replacements) {}

  // An empty script succeeds with no roots. After a failure `out` may still hold the roots
  // completed before the error, so callers must go by the return value.
  bool parse(std::vector<RegistrarRoot>& out, std::wstring& error) {
    out.clear();
    while (true) {
      auto t = next();
      if (!t) return fail(error);
      if (t->type == Token::Type::End) return true;
      if (t->type != Token::Type::Word) return fail(error, L"a root key expected", t->line);
      RegistrarRoot root{};
      bool known = false;
      for (const auto& r : kRoots) {
        if (iequals(t->text, r.name)) {
          root.root = r.root;
          known = true;
        }
      }
      if (!known) return fail(error, L"unknown root key '" + t->text + L"'", t->line);
      auto brace = next();
      if (!brace) return fail(error);
      if (brace->type != Token::Type::LBrace)
        return fail(error, L"'{' expected after the root key", brace->line);
      if (!parse_keys(root.keys, 1)) return fail(error);
      out.push_back(std::move(root));
    }
  }

private:
  std::optional<Token> next() { return lexer_.next(error_); }

  bool fail(std::wstring& error) {
    // `line_` is still 0 when the lexer reported the error, since only the parser's own checks set
    // it; the lexer's current line is used then.
    error = L"line " + std::to_wstring(line_ ? line_ : lexer_.line()) + L": " + error_;
    return false;
  }
  bool fail(std::wstring& error, const std::wstring& what, int line) {
    error_ = what;
    line_ = line;
    return fail(error);
  }
  bool set(const std::wstring& what, int line) {
    error_ = what;
    line_ = line;
    return false;
  }

  // The caller has consumed the opening brace; this call consumes the matching closing one. Keys
  // directly under a root have depth 1.
  bool parse_keys(std::vector<RegistrarKey>& keys, int depth) {
    // The cap bounds the recursion here and also in register_keys() and unregister_keys(), which
    // descend the same tree.
    if (depth > kMaxKeyDepth) return set(L"keys nested too deep", lexer_.line());
    while (true) {
      auto t = next();
      if (!t) return false;
      if (t->type == Token::Type::RBrace) return true;
      if (t->type == Token::Type::End) return set(L"'}' missing at the end", t->line);
      if (t->type != Token::Type::Word) return set(L"a key name expected", t->line);
      RegistrarKey key;
      // Quoting takes away a keyword's meaning, so 'Delete' is an ordinary key name. The word
      // after a keyword is not tested again: NoRemove Delete names a key called Delete.
      if (!t->quoted) {
        if (iequals(t->text, L"ForceRemove")) key.kind = RegistrarKey::Kind::ForceRemove;
        else if (iequals(t->text, L"NoRemove")) key.kind = RegistrarKey::Kind::NoRemove;
        else if (iequals(t->text, L"val")) key.kind = RegistrarKey::Kind::Value;
        else if (iequals(t->text, L"Delete")) key.kind = RegistrarKey::Kind::Delete;
      }
      if (key.kind != RegistrarKey::Kind::Key) {
        t = next();
        if (!t) return false;
        if (t->type != Token::Type::Word)
          return set(L"a name expected after the keyword", t->line);
      }
      key.name = t->text;
      // A value name may be empty, which means the key's default value, and may contain
      // backslashes. A key name may do neither: a backslash would span several levels, which the
      // script has to write as nested blocks.
      if (key.kind == RegistrarKey::Kind::Value) {
        if (key.name.size() > kMaxValueName) return set(L"value name too long", t->line);
      } else if (key.name.empty() || key.name.size() > kMaxKeyName ||
                 key.name.find(L'\\') != std::wstring::npos) {
        return set(L"bad key name '" + key.name.substr(0, 64) +
                       L"' (1 to 255 characters, no '\\')", t->line);
      }
      // Delete takes no value and no block. A brace after its name is read as the next item and
      // rejected there.
      if (key.kind == RegistrarKey::Kind::Delete) {
        keys.push_back(std::move(key));
        continue;
      }
      // Value and block are both optional, so the token is only peeked at: if it is neither '='
      // nor '{', it belongs to the next item and must stay in the lexer.
      auto p = lexer_.peek(error_);
      if (!p) return false;
      if (p->type == Token::Type::Equals) {
        next();
        auto type = next();
        if (!type) return false;
        if (type->type != Token::Type::Word || type->quoted)
          return set(L"a value type expected after '='", type->line);
        auto text = next();
        if (!text) return false;
        // A lone brace or equals sign as the value has to be quoted to arrive as a word.
        if (text->type != Token::Type::Word) return set(L"a value expected", text->line);
        std::wstring why;
        if (!make_value(type->text, text->text, key.value, why)) return set(why, text->line);
        key.has_value = true;
        // `p` still holds the '=' here; the checks below need the token after the value.
        p = lexer_.peek(error_);
        if (!p) return false;
      }
      if (key.kind == RegistrarKey::Kind::Value) {
        if (!key.has_value) return set(L"'val " + key.name.substr(0, 64) + L"' has no value", t->line);
        if (p->type == Token::Type::LBrace) return set(L"a value cannot have subkeys", p->line);
      }
      if (p->type == Token::Type::LBrace) {
        next();
        if (!parse_keys(key.children, depth + 1)) return false;
      }
      keys.push_back(std::move(key));
    }
  }

  Lexer lexer_;
  std::wstring error_;
  int line_ = 0;
};

long set_default_or_named(const RegistryKey& key, const std::wstring& name,
                          const RegistrarValue& value) {
  return platform::registry_set_value(key, name, value.type, value.data);
}

// Works in script order and stops at the first failure. What was written before it stays; nothing
// is rolled back.
long register_keys(const RegistryKey& parent, const std::vector<RegistrarKey>& keys) {
  for (const auto& k : keys) {
    long rc = regerr::kSuccess;
    switch (k.kind) {
      case RegistrarKey::Kind::Delete:
        rc = platform::registry_delete_tree(parent, k.name);
        // A tree that is already absent is the wanted result, so it counts as success.
        if (rc == regerr::kFileNotFound) rc = regerr::kSuccess;
        break;
      case RegistrarKey::Kind::Value:
        rc = set_default_or_named(parent, k.name, k.value);
        break;
      case RegistrarKey::Kind::ForceRemove:
        rc = platform::registry_delete_tree(parent, k.name);
        if (rc == regerr::kFileNotFound) rc = regerr::kSuccess;
        [[fallthrough]];
      case RegistrarKey::Kind::Key:
      case RegistrarKey::Kind::NoRemove: {
        // Reached with an error only from ForceRemove, when the old tree could not be deleted; the
        // key is then not created over its remains.
        if (rc != regerr::kSuccess) break;
        RegistryKey key;
        rc = platform::registry_create_key(parent, k.name, key);
        if (rc == regerr::kSuccess && k.has_value) rc = set_default_or_named(key, L"", k.value);
        if (rc == regerr::kSuccess) rc = register_keys(key, k.children);
        break;
      }
    }
    if (rc != regerr::kSuccess) return rc;
  }
  return regerr::kSuccess;
}

// Unregistration goes on past a failure, so that as much as possible is removed, and reports
// the first one.
long unregister_keys(const RegistryKey& parent, const std::vector<RegistrarKey>& keys) {
  long first = regerr::kSuccess;
  // Keeps the first real error and ignores "not found", since something already gone needs no
  // removal. Of the results not found, access denied, sharing violation, access denied is
  // reported.
  auto keep = [&first](long rc) {
    if (rc != regerr::kSuccess && rc != regerr::kFileNotFound && first == regerr::kSuccess)
      first = rc;
  };
  for (const auto& k : keys) {
    switch (k.kind) {
      // What registration deleted cannot be brought back, so there is nothing to undo.
      case RegistrarKey::Kind::Delete:
        break;
      case RegistrarKey::Kind::Value:
        keep(platform::registry_delete_value(parent, k.name));
        break;
      case RegistrarKey::Kind::ForceRemove:
        keep(platform::registry_delete_tree(parent, k.name));
        break;
      case RegistrarKey::Kind::NoRemove:
      case RegistrarKey::Kind::Key: {
        // Declared outside the inner block because `key` must go out of scope before
        // registry_delete_key() below, while this result is still needed there.
        bool has_subkeys = false;
        {
          RegistryKey key;
          long rc = platform::registry_open_key(parent, k.name, key);
          if (rc != regerr::kSuccess) {
            keep(rc);
            // Leaves the switch, not just the block: a key that cannot be opened is not deleted
            // either, and the loop goes on with the next one.
            break;
          }
          // Children go first, so that the subkeys the script made no longer count when the key is
          // checked for others. For a NoRemove key this is all that happens; a default value the
          // script gave it stays.
          keep(unregister_keys(key, k.children));
          std::wstring name;
          // Finding one subkey at index 0 is enough. Values are not looked at, so values added by
          // others do not keep the key from being deleted.
          has_subkeys = platform::registry_enum_key(key, 0, name) == regerr::kSuccess;
        }
        // A key that still holds subkeys someone else made stays.
        if (k.kind == RegistrarKey::Kind::Key && !has_subkeys)
          keep(platform::registry_delete_key(parent, k.name));
        break;
      }
    }
  }
  return first;
}

}  // namespace

bool parse_registrar_script(std::wstring_view script,
                            const std::vector<RegistrarReplacement>& replacements,
                            std::vector<RegistrarRoot>& out, std::wstring& error) {
  // Tested before any parsing; a script of exactly the maximum length is accepted. The roots put
  // into `out` own their strings and do not depend on `script` afterwards.
  if (script.size() > kMaxScriptLength) {
    error = L"script too long";
    return false;
  }
  Parser parser(script, replacements);
  return parser.parse(out, error);
}

HRESULT run_registrar_script(std::wstring_view script, bool do_register,
                             const std::vector<RegistrarReplacement>& replacements) {
  std::vector<RegistrarRoot> roots;
  std::wstring error;
  // The whole script is parsed before the registry is touched, so a syntax error at the very end
  // still changes nothing. The message text is dropped here; callers who want it use
  // parse_registrar_script().
  if (!parse_registrar_script(script, replacements, roots, error)) return kRegistrarSyntaxError;
  long first = regerr::kSuccess;
  for (const auto& root : roots) {
    RegistryKey key = platform::registry_root(root.root);
    long rc = do_register ? register_keys(key, root.keys) : unregister_keys(key, root.keys);
    if (rc != regerr::kSuccess && first == regerr::kSuccess) first = rc;
    // Registration gives up at the first failing root; unregistration goes on through the
    // remaining roots and still returns the first error.
    if (do_register && rc != regerr::kSuccess) break;
  }
  return hresult_from_win32(first);
}

}  // namespace tessel::module
