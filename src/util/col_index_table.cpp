// CQvColIndexMap: the CAD host's 255 colour indices and their RGB values, filled once per
// process on first use and read-only after that.
#include "util/col_index_table.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace tessel::util {
namespace {

// Colour values (red in the low byte) of indices 1 to 255. From 10 to 249 each ten
// are one hue: full strength at brightness 255, 204, 153, 127 and 76 on the even offsets, each
// odd offset halfway from the entry before it to white at that brightness.
constexpr std::uint32_t kColours[255] = {
    /*   1 */ 0x0000FF, 0x00FFFF, 0x00FF00, 0xFFFF00, 0xFF0000,
    /*   6 */ 0xFF00FF, 0x000000, 0x808080, 0xC0C0C0,
    /*  10 */ 0x0000FF, 0x7F7FFF, 0x0000CC, 0x6666CC, 0x000099,
    /*  15 */ 0x4C4C99, 0x00007F, 0x3F3F7F, 0x00004C, 0x26264C,
    /*  20 */ 0x003FFF, 0x7F9FFF, 0x0033CC, 0x667FCC, 0x002699,
    /*  25 */ 0x4C5F99, 0x001F7F, 0x3F4F7F, 0x00134C, 0x262F4C,
    /*  30 */ 0x007FFF, 0x7FBFFF, 0x0066CC, 0x6699CC, 0x004C99,
    /*  35 */ 0x4C7299, 0x003F7F, 0x3F5F7F, 0x00264C, 0x26394C,
    /*  40 */ 0x00BFFF, 0x7FDFFF, 0x0099CC, 0x66B2CC, 0x007299,
    /*  45 */ 0x4C8599, 0x005F7F, 0x3F6F7F, 0x00394C, 0x26424C,
    /*  50 */ 0x00FFFF, 0x7FFFFF, 0x00CCCC, 0x66CCCC, 0x009999,
    /*  55 */ 0x4C9999, 0x007F7F, 0x3F7F7F, 0x004C4C, 0x264C4C,
    /*  60 */ 0x00FFBF, 0x7FFFDF, 0x00CC99, 0x66CCB2, 0x009972,
    /*  65 */ 0x4C9985, 0x007F5F, 0x3F7F6F, 0x004C39, 0x264C42,
    /*  70 */ 0x00FF7F, 0x7FFFBF, 0x00CC66, 0x66CC99, 0x00994C,
    /*  75 */ 0x4C9972, 0x007F3F, 0x3F7F5F, 0x004C26, 0x264C39,
    /*  80 */ 0x00FF3F, 0x7FFF9F, 0x00CC33, 0x66CC7F, 0x009926,
    /*  85 */ 0x4C995F, 0x007F1F, 0x3F7F4F, 0x004C13, 0x264C2F,
    /*  90 */ 0x00FF00, 0x7FFF7F, 0x00CC00, 0x66CC66, 0x009900,
    /*  95 */ 0x4C994C, 0x007F00, 0x3F7F3F, 0x004C00, 0x264C26,
    /* 100 */ 0x3FFF00, 0x9FFF7F, 0x33CC00, 0x7FCC66, 0x269900,
    /* 105 */ 0x5F994C, 0x1F7F00, 0x4F7F3F, 0x134C00, 0x2F4C26,
    /* 110 */ 0x7FFF00, 0xBFFF7F, 0x66CC00, 0x99CC66, 0x4C9900,
    /* 115 */ 0x72994C, 0x3F7F00, 0x5F7F3F, 0x264C00, 0x394C26,
    /* 120 */ 0xBFFF00, 0xDFFF7F, 0x99CC00, 0xB2CC66, 0x729900,
    /* 125 */ 0x85994C, 0x5F7F00, 0x6F7F3F, 0x394C00, 0x424C26,
    /* 130 */ 0xFFFF00, 0xFFFF7F, 0xCCCC00, 0xCCCC66, 0x999900,
    /* 135 */ 0x99994C, 0x7F7F00, 0x7F7F3F, 0x4C4C00, 0x4C4C26,
    /* 140 */ 0xFFBF00, 0xFFDF7F, 0xCC9900, 0xCCB266, 0x997200,
    /* 145 */ 0x99854C, 0x7F5F00, 0x7F6F3F, 0x4C3900, 0x4C4226,
    /* 150 */ 0xFF7F00, 0xFFBF7F, 0xCC6600, 0xCC9966, 0x994C00,
    /* 155 */ 0x99724C, 0x7F3F00, 0x7F5F3F, 0x4C2600, 0x4C3926,
    /* 160 */ 0xFF3F00, 0xFF9F7F, 0xCC3300, 0xCC7F66, 0x992600,
    /* 165 */ 0x995F4C, 0x7F1F00, 0x7F4F3F, 0x4C1300, 0x4C2F26,
    /* 170 */ 0xFF0000, 0xFF7F7F, 0xCC0000, 0xCC6666, 0x990000,
    /* 175 */ 0x994C4C, 0x7F0000, 0x7F3F3F, 0x4C0000, 0x4C2626,
    /* 180 */ 0xFF003F, 0xFF7F9F, 0xCC0033, 0xCC667F, 0x990026,
    /* 185 */ 0x994C5F, 0x7F001F, 0x7F3F4F, 0x4C0013, 0x4C262F,
    /* 190 */ 0xFF007F, 0xFF7FBF, 0xCC0066, 0xCC6699, 0x99004C,
    /* 195 */ 0x994C72, 0x7F003F, 0x7F3F5F, 0x4C0026, 0x4C2639,
    /* 200 */ 0xFF00BF, 0xFF7FDF, 0xCC0099, 0xCC66B2, 0x990072,
    /* 205 */ 0x994C85, 0x7F005F, 0x7F3F6F, 0x4C0039, 0x4C2642,
    /* 210 */ 0xFF00FF, 0xFF7FFF, 0xCC00CC, 0xCC66CC, 0x990099,
    /* 215 */ 0x994C99, 0x7F007F, 0x7F3F7F, 0x4C004C, 0x4C264C,
    /* 220 */ 0xBF00FF, 0xDF7FFF, 0x9900CC, 0xB266CC, 0x720099,
    /* 225 */ 0x854C99, 0x5F007F, 0x6F3F7F, 0x39004C, 0x42264C,
    /* 230 */ 0x7F00FF, 0xBF7FFF, 0x6600CC, 0x9966CC, 0x4C0099,
    /* 235 */ 0x724C99, 0x3F007F, 0x5F3F7F, 0x26004C, 0x39264C,
    /* 240 */ 0x3F00FF, 0x9F7FFF, 0x3300CC, 0x7F66CC, 0x260099,
    /* 245 */ 0x5F4C99, 0x1F007F, 0x4F3F7F, 0x13004C, 0x2F264C,
    /* 250 */ 0x333333, 0x5B5B5B, 0x848484, 0xADADAD, 0xD6D6D6,
    /* 255 */ 0xFFFFFF,
};

// The CAD colour index that stands for each of the 48 standard colours.
constexpr int kStandardColours[48] = {
    /*  0 */  11,  51,  91, 110, 131, 150, 231, 211,
    /*  8 */   1,   2,  70, 100,   4, 142, 183,   6,
    /* 16 */  17,  13,   3, 136, 156, 171, 236, 230,
    /* 24 */  16,  30,  96, 116,   5, 174, 216, 192,
    /* 32 */  18,  36,  88, 148, 176, 178, 218, 196,
    /* 40 */   7,  56,  57,   8, 137,   9, 218,   7,
};

struct Table {
  std::map<int, unsigned> colours;
  std::mutex fill_lock;
  std::atomic<bool> filled{false};
  std::atomic<int> fills{0};
};

// Made on first use, so that it is there whichever static object of the process asks first.
Table& table() {
  static Table t;
  return t;
}

}  // namespace

void fill_colour_table() {
  Table& t = table();
  if (t.filled.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> guard(t.fill_lock);
  if (t.filled.load(std::memory_order_relaxed)) return;
  if (t.colours.empty()) {
    for (int index = 1; index <= 255; ++index)
      t.colours.emplace_hint(t.colours.end(), index, kColours[index - 1]);
    t.fills.fetch_add(1, std::memory_order_relaxed);
  }
  t.filled.store(true, std::memory_order_release);
}

const std::map<int, unsigned>& colour_table() {
  Table& t = table();
  // A fill under way on another thread is waited for, never watched half done.
  if (!t.filled.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> wait(t.fill_lock);
  }
  return t.colours;
}

int colour_table_fills() { return table().fills.load(std::memory_order_relaxed); }

int standard_colour_index(int position) {
  if (position < 0 || position >= 48) return 0;
  return kStandardColours[position];
}

}  // namespace tessel::util
