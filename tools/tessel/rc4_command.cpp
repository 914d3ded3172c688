// tessel rc4: CQvEncoderRC4 on the command line. The pass phrase comes from a file, never from
// the command line, where other users and shell histories could read it.
#include <tessel/encoder.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "command.h"
#include "options.h"
#include "platform/console.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace tessel::cli {
namespace {

constexpr const char* kRc4Usage =
    "tessel rc4 encode --pass-file FILE [TEXT]\n"
    "       tessel rc4 decode --pass-file FILE [HEX]\n"
    "  encode   enciphers TEXT (UTF-8; standard input when TEXT is not given) and prints the\n"
    "           cipher text as hex, four digits per UTF-16 code unit\n"
    "  decode   deciphers such hex (white space ignored; standard input when HEX is not\n"
    "           given) and prints the text as UTF-8\n"
    "FILE holds the pass phrase as UTF-8; one line break at its end is not part of it. Only the\n"
    "first 32 UTF-16 code units count. Trailing white space of TEXT is not enciphered.";

// Key material in a std::string, overwritten when it goes.
struct Secret {
  // Filled in place by read_file and trimmed by strip_pass_file. Each return from run_rc4 after
  // the object is declared runs the destructor, the error returns included.
  std::string bytes;
  ~Secret() { platform::secure_zero(bytes.data(), bytes.size()); }
};

// Appends to out until fread returns 0. That happens both at the end of input and on an error, so
// ferror decides which it was; empty input is a success.
bool read_stdin(std::string& out) {
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) out.append(buffer, n);
  return std::ferror(stdin) == 0;
}

// "\xEF\xBB\xBFpass\r\n" => "pass": a byte-order mark and one final line break go.
void strip_pass_file(std::string& text) {
  // compare clamps its length to the text, so a file shorter than three bytes is no special case.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  // The order matters: taking '\n' first exposes the '\r' of a "\r\n" pair. Only one break goes,
  // so "pass\n\n" keeps its first '\n'.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
}

// "0048 0069" => u"Hi"; false unless the digits come in whole groups of four.
bool parse_hex_units(const std::string& text, std::u16string& out) {
  std::string digits;
  for (char c : text) {
    // White space is dropped before grouping, so it may fall anywhere: "00 48" reads the same as
    // "0048".
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    digits += c;
  }
  // Seven digits are refused, but no digits at all pass and leave out empty.
  if (digits.size() % 4 != 0) return false;
  // Each group is known to be four hex digits, so stoul has no reason to throw and the largest
  // value, FFFF, fits a char16_t.
  for (std::size_t i = 0; i < digits.size(); i += 4)
    out += static_cast<char16_t>(std::stoul(digits.substr(i, 4), nullptr, 16));
  return true;
}

int run_rc4(const Args& given) {
  Parsed parsed;
  std::string error;
  if (!parse_options(given, {{"--pass-file", true}}, parsed, error)) return usage_error("rc4", error);
  const Args& args = parsed.arguments;
  if (args.empty()) return usage_error("rc4", "missing encode or decode");
  const std::string& mode = args[0];
  if (mode != "encode" && mode != "decode")
    return usage_error("rc4", "unknown operation '" + mode + "'");
  if (args.size() > 2) return usage_error("rc4", "too many arguments");
  const std::string pass_file = parsed.value("--pass-file");
  const bool have_input = args.size() == 2;
  std::string input = have_input ? args[1] : std::string();
  // value() gives "" when the option is missing, and "--pass-file=" stores "" as well, so this one
  // test catches both.
  if (pass_file.empty()) return usage_error("rc4", "--pass-file FILE is required");

  Secret pass;
  if (!platform::read_file(platform::from_utf8(pass_file), pass.bytes)) {
    std::fprintf(stderr, "tessel rc4: cannot read the pass file '%s'\n", pass_file.c_str());
    return 1;
  }
  strip_pass_file(pass.bytes);
  // The mode is set before read_stdin takes the first byte and before a result is printed, so that
  // one mode holds for the whole run.
  platform::set_binary_stdio();
  if (!have_input && !read_stdin(input)) {
    std::fprintf(stderr, "tessel rc4: cannot read standard input\n");
    return 1;
  }

  CQvEncoderRC4 encoder{CStringW(platform::from_utf8(pass.bytes))};
  // Encode and Decode report failure by throwing an int. Output is printed only after they return,
  // so a failure leaves nothing on standard output.
  try {
    CStringW result;
    if (mode == "encode") {
      encoder.Encode(CStringW(platform::from_utf8(input)), result);
      std::string hex;
      char group[8];
      for (char16_t u : platform::to_utf16(result.str())) {
        // Padding to four digits lets decode split the hex without separators: the unit 0x48
        // becomes "0048", not "48".
        std::snprintf(group, sizeof group, "%04X", static_cast<unsigned>(u));
        hex += group;
      }
      std::printf("%s\n", hex.c_str());
    } else {
      std::u16string units;
      if (!parse_hex_units(input, units))
        return usage_error("rc4", "the cipher text must be hex digits in groups of four");
      encoder.Decode(CStringW(platform::from_utf16(units)), result);
      std::string text = platform::to_utf8(result.str());
      // Deciphered text may contain a zero character, where "%s" would stop; fwrite goes by the
      // length instead.
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::printf("\n");
    }
  } catch (int) {
    // The encoder has shown the system's error already.
    std::fprintf(stderr, "tessel rc4: the cryptographic service failed\n");
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace
}  // namespace tessel::cli

TESSEL_COMMAND("rc4", "rc4 MODE --pass-file F   encipher or decipher text with RC4",
               tessel::cli::run_rc4, tessel::cli::kRc4Usage);
