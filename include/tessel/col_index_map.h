// CQvColIndexMap: the CAD host's colour indices 1 to 255 and their colour values, and the 48
// standard colours. Colour values are COLORREFs: red in bits 0-7, green 8-15, blue 16-23.
#pragma once

#include <map>

#include <tessel/export.h>

// All static. The one process-wide table is filled on first use (once, whichever threads get
// there together) and never changes after that. The out-parameters must point to storage.
class TESSEL_API CQvColIndexMap {
public:
  // Fills the table if it is empty.
  CQvColIndexMap();
  ~CQvColIndexMap();
  CQvColIndexMap& operator=(const CQvColIndexMap& other);

  // The table as it stands, without filling it: empty until the constructor or a lookup ran.
  static const std::map<int, unsigned>& GetColMap();
  //   7 => 0x000000   255 => 0xFFFFFF   0, 256, -1 => returns 0, *rgb untouched
  static int GetColRGBbyIndex(int index, unsigned* rgb);
  // Exact match, lowest index first:  0x0000FF => 1 (not 10)   0x010203 => returns 0
  static int GetColIndexByRGB(unsigned rgb, int* index);
  // *rgb = 0, then the colour of the CAD index that stands for standard colour `position`:
  //   0 => 0x7F7FFF (index 11)   47 => 0x000000 (index 7)   48, -1 => returns 0
  static int ChangeStdColorToCADColor(int position, unsigned* rgb);

private:
  static void Init();
};
