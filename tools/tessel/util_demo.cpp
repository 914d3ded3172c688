// The utilities' step of `tessel demo`: a path taken apart, colours looked up, a text
// enciphered and deciphered.
#include <tessel/col_index_map.h>
#include <tessel/encoder.h>
#include <tessel/path_info.h>

#include <cstdio>
#include <string>

#include "command.h"
#include "demo.h"
#include "platform/text.h"

namespace tessel::cli {
namespace {

int demo_utilities(const std::wstring&) {
  CQvPathInfo p;
  const char* path = "C:\\proj\\parts\\bracket.dwg";
  // Each result lives until the next call on the object, so each is copied.
  std::string dir = p.getDirectory(path), title = p.getTitle(path), ext = p.getExtention(path);
  std::printf("   path %s: directory %s, title %s, extension %s\n", path, dir.c_str(),
              title.c_str(), ext.c_str());
  std::printf("   relative to C:\\proj\\lib\\base.dwg: %s\n",
              p.getRelPath(path, "C:\\proj\\lib\\base.dwg"));
  std::printf("   ..\\lib\\x.dwg against it: %s\n", p.getAbsPath("..\\lib\\x.dwg", path));

  unsigned rgb = 0;
  int index = 0;
  CQvColIndexMap::GetColRGBbyIndex(30, &rgb);
  CQvColIndexMap::GetColIndexByRGB(0x00FF00, &index);
  std::printf("   colour index 30 is COLORREF 0x%06X; pure green is index %d\n", rgb, index);

  CQvEncoderRC4 encoder(CStringW(L"demo pass phrase"));
  CStringW cipher, back;
  try {
    encoder.Encode(CStringW(L"Tessel"), cipher);
    encoder.Decode(cipher, back);
  } catch (int) {
    return 1;
  }
  std::string hex;
  char group[8];
  for (char16_t u : platform::to_utf16(cipher.str())) {
    std::snprintf(group, sizeof group, "%04X", static_cast<unsigned>(u));
    hex += group;
  }
  std::printf("   RC4 of \"Tessel\": %s, deciphered \"%s\"\n", hex.c_str(),
              platform::to_utf8(back.str()).c_str());
  return back == CStringW(L"Tessel") ? 0 : 1;
}

}  // namespace
}  // namespace tessel::cli

TESSEL_DEMO_STEP(51, "Paths, colour indices and the RC4 encoder", tessel::cli::demo_utilities);
