// CQvPathInfo: path text taken apart and recombined byte by byte; GetFullPath over the
// platform's resolver.
#include <tessel/path_info.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/full_path.h"

namespace {

// Limits for GetFullPath, in characters without the terminator: the directory of the reference may
// have 255, the resolved path 259, which takes 260 wchar_t in the buffer.
constexpr std::size_t kMaxDirectoryPart = 255;
constexpr std::size_t kMaxFullPath = 259;

// Arguments are copied before the result buffer is emptied, so a pointer returned by an
// earlier call may be passed back in.
std::string text_of(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

// Keeps the last separator, so callers can append a name directly and can tell a root from no
// directory at all: "C:\a\b.txt" gives "C:\a\", "\b.txt" gives "\", "b.txt" gives "".
std::string directory_of(std::string_view path, char sep) {
  std::size_t last = path.rfind(sep);
  return last == std::string_view::npos ? std::string() : std::string(path.substr(0, last + 1));
}

std::string name_of(std::string_view path, char sep) {
  std::size_t last = path.rfind(sep);
  return std::string(last == std::string_view::npos ? path : path.substr(last + 1));
}

// The dot is looked for in the name alone, so one in a directory does not count: "C:\a.b\c" has
// the title "c" and no extension. The last dot splits: "x.tar.gz" gives "x.tar" here and "gz" from
// extension_of, while ".cfg" gives an empty title.
std::string title_of(std::string_view path, char sep) {
  std::string name = name_of(path, sep);
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string extension_of(std::string_view path, char sep) {
  std::string name = name_of(path, sep);
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Folds only A to Z, by hand, so the outcome does not depend on the locale and bytes above 127
// must match exactly.
bool same_component(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

CQvPathInfo::CQvPathInfo() : m_chSeparator('\\') {}
CQvPathInfo::CQvPathInfo(const CQvPathInfo& other) = default;
CQvPathInfo& CQvPathInfo::operator=(const CQvPathInfo& other) = default;
CQvPathInfo::~CQvPathInfo() = default;

// The text lives in m_strResult, so the pointer a caller gets holds only until the next call on
// this object that returns text. A caller who needs two results at once has to copy the first.
const char* CQvPathInfo::result(std::string text) {
  m_strResult = std::move(text);
  return m_strResult.c_str();
}

// Runs of separators and a trailing one yield no empty components: "C:\\a\b\" gives "C:", "a",
// "b". Items are appended and the size of the whole vector is returned, so it must come in empty
// for the count to be that of this path.
int CQvPathInfo::doSplitPath(const std::string& path, std::vector<std::string>& items) {
  std::string current;
  for (char c : path) {
    if (c != m_chSeparator) {
      current += c;
    } else if (!current.empty()) {
      items.push_back(std::move(current));
      // A moved-from string has an unspecified value; without this the next component could start
      // with leftovers.
      current.clear();
    }
  }
  if (!current.empty()) items.push_back(std::move(current));
  return static_cast<int>(items.size());
}

const char* CQvPathInfo::getDrive(const char* path) {
  std::string p = text_of(path);
  std::size_t colon = p.find(':');
  // With the colon in first place there is no letter before it, and colon - 1 would wrap.
  if (colon == std::string::npos || colon == 0) return result({});
  return result(p.substr(colon - 1, 1));
}

const char* CQvPathInfo::getDirectory(const char* path) {
  return result(directory_of(text_of(path), m_chSeparator));
}

const char* CQvPathInfo::getName(const char* path) {
  return result(name_of(text_of(path), m_chSeparator));
}

const char* CQvPathInfo::getTitle(const char* path) {
  return result(title_of(text_of(path), m_chSeparator));
}

const char* CQvPathInfo::getExtention(const char* path) {
  return result(extension_of(text_of(path), m_chSeparator));
}

const char* CQvPathInfo::getFolder(const char* path) {
  std::string dir = directory_of(text_of(path), m_chSeparator);
  if (dir.empty()) return result({});
  std::size_t last = dir.size() - 1;  // the directory ends with its last separator
  // For "C:\a\b.txt" dir is "C:\a\", last is 4 and before is 2, so one character from 3 on is
  // taken: "a". For "C:\b.txt" there is no earlier separator and the folder is empty. A dir of
  // just one separator has last 0, where last - 1 would wrap.
  std::size_t before = last == 0 ? std::string::npos : dir.rfind(m_chSeparator, last - 1);
  if (before == std::string::npos) return result({});
  return result(dir.substr(before + 1, last - before - 1));
}

const char* CQvPathInfo::getPathAs(const char* path, const char* extension) {
  std::string p = text_of(path);
  std::string title = title_of(p, m_chSeparator);
  if (title.empty()) return result({});
  std::string ext = text_of(extension);
  // For an empty or all-dots extension the search gives npos, which min turns into the full
  // length, so everything goes. The dot is put back below: both "dwg" and ".dwg" give
  // "C:\a\b.dwg", and an empty extension gives "C:\a\b.".
  ext.erase(0, std::min(ext.find_first_not_of('.'), ext.size()));
  return result(directory_of(p, m_chSeparator) + title + "." + ext);
}

// Path made absolute against the directory of base, lexically:
//   ("..\x\y.txt", "C:\a\b\c.dwg") => "C:\a\x\y.txt"     (".\y.txt", "C:\a\b\c.dwg") => "C:\a\b\y.txt"
//   ("a\..\y.txt", "C:\b\c.dwg")   => "C:\b\a\..\y.txt"   ("..\..\y.txt", "C:\a\c.dwg") => "y.txt"
//   ("D:\y.txt", anything)         => "D:\y.txt"          ("y.txt", "c.dwg") => ""
// Only leading ".." climb; the drive is a component of base like any other.
const char* CQvPathInfo::getAbsPath(const char* path, const char* base) {
  std::string p = text_of(path);
  std::string b = text_of(base);
  if (!p.empty() && p.find(':') != std::string::npos) return result(std::move(p));
  std::vector<std::string> a_items, b_items;
  doSplitPath(p, a_items);
  doSplitPath(directory_of(b, m_chSeparator), b_items);
  if (a_items.empty() || b_items.empty()) return result({});
  if (a_items.front() == ".") a_items.erase(a_items.begin());
  if (b_items.front() == ".") b_items.erase(b_items.begin());
  std::string name = name_of(p, m_chSeparator);
  // The name is kept apart from the directories and put back at the end. A path that ends in a
  // separator has no name, so its last component is a directory and must stay.
  if (!name.empty() && !a_items.empty()) a_items.pop_back();
  std::size_t k = 0;
  while (k < a_items.size() && a_items[k] == "..") ++k;
  std::string out;
  // Each leading ".." takes one component off the end of base: with "C:", "a", "b" and k = 1,
  // "C:\a\" is left. Written as i + k because size() - k would wrap when the path climbs higher
  // than base is deep.
  for (std::size_t i = 0; i + k < b_items.size(); ++i) out += b_items[i] + m_chSeparator;
  for (std::size_t i = k; i < a_items.size(); ++i) out += a_items[i] + m_chSeparator;
  return result(out + name);
}

// Path made relative to the directory of base; ASCII letters match in either case:
//   ("C:\a\b\c.txt", "C:\a\d\e.dwg") => "..\b\c.txt"   ("C:\a\c.txt", "C:\a\x.dwg") => "c.txt"
//   ("c:\A\c.txt", "C:\a\b\x.dwg")   => "..\c.txt"     ("C:\a\", "C:\a\x.dwg") => ".\"
//   ("D:\a\c.txt", "C:\a\x.dwg")     => "D:\a\c.txt"   ("a\c.txt", "C:\x.dwg") => "a\c.txt"
const char* CQvPathInfo::getRelPath(const char* path, const char* base) {
  std::string p = text_of(path);
  std::string b = text_of(base);
  if (p.find(':') == std::string::npos) return result(std::move(p));
  std::vector<std::string> a_items, b_items;
  doSplitPath(p, a_items);
  doSplitPath(directory_of(b, m_chSeparator), b_items);
  if (a_items.empty() || b_items.empty()) return result({});
  if (a_items.front() == ".") a_items.erase(a_items.begin());
  if (b_items.front() == ".") b_items.erase(b_items.begin());
  std::string name = name_of(p, m_chSeparator);
  if (!name.empty() && !a_items.empty()) a_items.pop_back();
  std::size_t common = 0;
  while (common < a_items.size() && common < b_items.size() &&
         same_component(a_items[common], b_items[common]))
    ++common;
  // Nothing in common, not even the drive, so no chain of ".." leads there; the path goes back
  // untouched.
  if (common == 0) return result(std::move(p));
  std::string out;
  for (std::size_t i = common; i < b_items.size(); ++i) out += std::string("..") + m_chSeparator;
  for (std::size_t i = common; i < a_items.size(); ++i) out += a_items[i] + m_chSeparator;
  out += name;
  // Path and base name the same directory and there is no file name; an empty result would look
  // like a failure.
  if (out.empty()) out = std::string(".") + m_chSeparator;
  return result(std::move(out));
}

int CQvPathInfo::GetFullPath(const wchar_t* reference, const wchar_t* path, wchar_t* buffer,
                             unsigned size) {
  if (reference == nullptr || path == nullptr || buffer == nullptr) return 0;
  tessel::platform::ReferenceParts parts = tessel::platform::split_reference(reference);
  if (parts.directory.size() > kMaxDirectoryPart) return 0;
  std::wstring full;
  if (!tessel::platform::resolve_full_path(parts.drive + parts.directory, path, full)) return 0;
  // size counts wchar_t and must leave room for the terminator, hence >=. Each failure return
  // comes before the copy, so the buffer is then left as it was.
  if (full.size() > kMaxFullPath || full.size() >= size) return 0;
  std::memcpy(buffer, full.c_str(), (full.size() + 1) * sizeof(wchar_t));
  return 1;
}
