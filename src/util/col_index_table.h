// The process-wide colour table behind CQvColIndexMap.
#pragma once

#include <map>

namespace tessel::util {

// Fills the table unless it is filled; exactly once per process, whichever threads ask at the
// same time, and nobody reads it half filled.
void fill_colour_table();
// The table as it stands (empty until the first fill). A fill under way is waited for.
const std::map<int, unsigned>& colour_table();
// How many times the table has been filled: 0, then 1 for good.
int colour_table_fills();
// The CAD colour index of standard colour `position` (0 to 47); 0 for any other position.
int standard_colour_index(int position);

}  // namespace tessel::util
