// tessel colour: CAD colour indices, RGB values and the standard colours of CQvColIndexMap.
#include <tessel/col_index_map.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command.h"
#include "options.h"

namespace tessel::cli {
namespace {

// Converts a CAD colour index or a standard colour position to #RRGGBB, and #RRGGBB back to an
// index. run_colour picks the direction from the form of the arguments and leaves the lookup to
// CQvColIndexMap. Colours pass through the map with red in the low byte, so parse_rgb and
// print_rgb reverse the byte order on the way in and out. Malformed text ends in usage_error,
// while a well-formed value the map does not know returns 1.
constexpr const char* kColourUsage =
    "tessel colour INDEX | '#RRGGBB' | std POSITION\n"
    "  INDEX          prints the colour of CAD colour index INDEX (1 to 255) as #RRGGBB\n"
    "  '#RRGGBB'      prints the lowest CAD colour index of exactly that colour\n"
    "  std POSITION   prints the colour that stands for standard colour POSITION (0 to 47)\n"
    "Exit status 1 when there is no such index, colour or position.";

// A decimal integer and nothing else: "12" => 12, "-3" => -3; "12a", "", "99999999999" fail.
bool parse_int(const std::string& text, int& out) {
  std::size_t i = text.size() > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  // Nine digits at most, so the value always fits an int: 999999999 passes, and a tenth digit
  // fails even if it is a leading zero. A lone sign has no digits left and fails too.
  if (i == text.size() || text.size() - i > 9) return false;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    value = value * 10 + (text[i] - '0');
  }
  out = static_cast<int>(text[0] == '-' ? -value : value);
  return true;
}

// "#FF7F7F" => the COLORREF 0x7F7FFF (red in the low byte).
bool parse_rgb(const std::string& text, unsigned& out) {
  if (text.size() != 7 || text[0] != '#') return false;
  // Each digit is checked first because strtoul alone would also take a sign, spaces or a 0x
  // prefix, as in "#0x1234".
  for (std::size_t i = 1; i < 7; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  unsigned value = static_cast<unsigned>(std::strtoul(text.c_str() + 1, nullptr, 16));
  unsigned red = value >> 16, green = (value >> 8) & 0xFF, blue = value & 0xFF;
  // "#112233" splits into red 0x11, green 0x22 and blue 0x33, giving 0x332211.
  out = red | (green << 8) | (blue << 16);
  return true;
}

void print_rgb(unsigned colorref) {
  std::printf("#%02X%02X%02X\n", colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF);
}

int run_colour(const Args& given) {
  Parsed parsed;
  std::string error;
  if (!parse_options(given, {}, parsed, error)) return usage_error("colour", error);
  const Args& args = parsed.arguments;
  // A lone "std" does not match here and is refused further down as neither an index nor a colour.
  if (args.size() == 2 && args[0] == "std") {
    int position = 0;
    if (!parse_int(args[1], position))
      return usage_error("colour", "'" + args[1] + "' is not a position");
    unsigned rgb = 0;
    // The range is left to the map, so position 99 is a failed lookup with status 1, not a usage
    // error.
    if (CQvColIndexMap::ChangeStdColorToCADColor(position, &rgb) != 1) {
      std::fprintf(stderr, "tessel colour: no standard colour %d (positions are 0 to 47)\n",
                   position);
      return 1;
    }
    print_rgb(rgb);
    return 0;
  }
  if (args.size() != 1) return usage_error("colour", "expected one colour");
  const std::string& arg = args[0];
  // The '#' alone decides the branch, so "#12" is reported as a bad colour and not as a bad index.
  if (!arg.empty() && arg[0] == '#') {
    unsigned rgb = 0;
    if (!parse_rgb(arg, rgb)) return usage_error("colour", "'" + arg + "' is not #RRGGBB");
    int index = 0;
    if (CQvColIndexMap::GetColIndexByRGB(rgb, &index) != 1) {
      std::fprintf(stderr, "tessel colour: no CAD colour index has the colour %s\n", arg.c_str());
      return 1;
    }
    std::printf("%d\n", index);
    return 0;
  }
  int index = 0;
  if (!parse_int(arg, index))
    return usage_error("colour", "'" + arg + "' is neither an index nor #RRGGBB");
  unsigned rgb = 0;
  if (CQvColIndexMap::GetColRGBbyIndex(index, &rgb) != 1) {
    std::fprintf(stderr, "tessel colour: no CAD colour index %d (indices are 1 to 255)\n", index);
    return 1;
  }
  print_rgb(rgb);
  return 0;
}

}  // namespace
}  // namespace tessel::cli

TESSEL_COMMAND("colour", "colour COLOUR            convert CAD colour indices and RGB values",
               tessel::cli::run_colour, tessel::cli::kColourUsage);
