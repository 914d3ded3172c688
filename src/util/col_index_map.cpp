// CQvColIndexMap: lookups over the process-wide colour table.
#include <tessel/col_index_map.h>

#include "util/col_index_table.h"

using tessel::util::colour_table;

// Instances hold no colours of their own: all share one table, so assignment has nothing to copy.
CQvColIndexMap::CQvColIndexMap() { Init(); }
CQvColIndexMap::~CQvColIndexMap() = default;
CQvColIndexMap& CQvColIndexMap::operator=(const CQvColIndexMap&) { return *this; }

void CQvColIndexMap::Init() { tessel::util::fill_colour_table(); }

const std::map<int, unsigned>& CQvColIndexMap::GetColMap() { return colour_table(); }

int CQvColIndexMap::GetColRGBbyIndex(int index, unsigned* rgb) {
  Init();
  auto it = colour_table().find(index);
  // An unknown index such as 0 or 256 leaves `*rgb` unwritten.
  if (it == colour_table().end()) return 0;
  *rgb = it->second;
  return 1;
}

int CQvColIndexMap::GetColIndexByRGB(unsigned rgb, int* index) {
  Init();
  // Keys ascend, so a colour listed twice gives its lowest index: 0x0000FF is at 1 and 10, and 1
  // is returned.
  for (const auto& [i, value] : colour_table()) {
    if (value == rgb) {
      *index = i;
      return 1;
    }
  }
  return 0;
}

int CQvColIndexMap::ChangeStdColorToCADColor(int position, unsigned* rgb) {
  *rgb = 0;
  int index = tessel::util::standard_colour_index(position);
  // 0 marks a position outside 0 to 47. Position 8 maps to index 1, giving 0x0000FF.
  if (index == 0) return 0;
  return GetColRGBbyIndex(index, rgb);
}
