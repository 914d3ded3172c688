// Dotted version comparison. At most three components are compared, and only components that
// a dot follows; when one text runs out of dotted components its last head stays in play:
//
//   first      second     result
//   1.0.0.1    1.0.0.2    1 equal    (the fourth component is never compared)
//   2.0.0.0    10.0.0.0   2 lower    (numeric order)
//   1.2        1.3        1 equal    (the last component has no dot after it)
//   1.2.3      1.5        3 higher   (the second pass compares 2 with the kept head 1)
//   a.b        c.d        1 equal    (heads without digits count as 0)
//   5          1.0        no comparison
#include <tessel/global_data.h>

#include <string>
#include <string_view>

#include "platform/crt.h"

namespace {

enum Outcome : long { kEqual = 1, kLower = 2, kHigher = 3 };

struct Cursor {
  std::wstring_view head;
  std::wstring_view rest;

  // Moves to the next dotted component when the rest holds one; otherwise stays.
  void advance() {
    std::size_t dot = rest.find(L'.');
    if (rest.empty() || dot == std::wstring_view::npos) return;
    head = rest.substr(0, dot);
    rest = rest.substr(dot + 1);
  }

  int value() const { return tessel::platform::wtoi(std::wstring(head).c_str()); }
};

// False when the text is empty or holds no dot.
bool split(const wchar_t* text, Cursor& cursor) {
  std::wstring_view view = text != nullptr ? std::wstring_view(text) : std::wstring_view();
  std::size_t dot = view.find(L'.');
  if (view.empty() || dot == std::wstring_view::npos) return false;
  cursor.head = view.substr(0, dot);
  cursor.rest = view.substr(dot + 1);
  return true;
}

// 0 when the heads are equal, else the outcome for the first text.
long compare_heads(const Cursor& a, const Cursor& b) {
  int x = a.value();
  int y = b.value();
  if (x == y) return 0;
  return x > y ? kHigher : kLower;
}

}  // namespace

int CQvGlobalData::VersionCompare(wchar_t* first, wchar_t* second, long* result) {
  if (result == nullptr) return 0;
  Cursor a;
  Cursor b;
  if (!split(first, a) || !split(second, b)) return 0;
  for (int pass = 0; pass < 3; ++pass) {
    if (pass > 0) {
      a.advance();
      b.advance();
    }
    if (long outcome = compare_heads(a, b)) {
      *result = outcome;
      return 1;
    }
  }
  *result = kEqual;
  return 1;
}
