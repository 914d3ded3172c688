// Full paths on POSIX: resolved by the text alone, as the Windows function does, so symbolic
// links are not followed; only the existence of the reference directory is asked of the system.
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/fs.h"
#include "platform/full_path.h"
#include "platform/posix/native_path.h"

namespace tessel::platform {
namespace {

// Makes a path absolute by joining it to a base folder and letting normalise rework the text.
// resolve_full_path picks the base from the given directory or the current one, and can_enter
// decides whether that base is usable.
bool can_enter(const std::wstring& dir) {
  struct stat st{};
  std::string native = native_path(dir);
  return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(native.c_str(), X_OK) == 0;
}

// "/a//b/./c/../d/" => "/a/b/d/"   "/.." => "/"   "/a/b/.." => "/a"
std::wstring normalise(std::wstring_view absolute) {
  std::vector<std::wstring_view> parts;
  std::size_t i = 0;
  while (i < absolute.size()) {
    std::size_t end = absolute.find(L'/', i);
    if (end == std::wstring_view::npos) end = absolute.size();
    std::wstring_view part = absolute.substr(i, end - i);
    if (part == L"..") {
      // At the root there is nothing to drop, so ".." is ignored there.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != L".") {
      parts.push_back(part);
    }
    i = end + 1;
  }
  std::wstring out;
  for (std::wstring_view part : parts) {
    out += L'/';
    out += part;
  }
  if (out.empty()) return L"/";
  if (absolute.back() == L'/') out += L'/';
  return out;
}

}  // namespace

// "a/b/c" gives "a/b/", with the slash kept; without a slash the result is empty.
ReferenceParts split_reference(std::wstring_view reference) {
  std::size_t last = reference.rfind(L'/');
  if (last == std::wstring_view::npos) return {};
  return {std::wstring(), std::wstring(reference.substr(0, last + 1))};
}

bool resolve_full_path(const std::wstring& directory, const std::wstring& path,
                       std::wstring& out) {
  if (path.empty()) return false;
  std::wstring cwd = current_directory();
  std::wstring base;
  if (!directory.empty() && directory.front() == L'/')
    base = normalise(directory);
  else if (!cwd.empty())
    base = normalise(directory.empty() ? cwd : cwd + L'/' + directory);
  // With current directory "/w", directory "x" and path "../f", the result is "/w/f" if "/w/x" can
  // be entered, else "/f".
  if (base.empty() || !can_enter(base)) base = cwd;
  // An absolute path needs no base, so it resolves even when the current directory is unknown.
  if (path.front() == L'/') {
    out = normalise(path);
    return true;
  }
  if (base.empty()) return false;
  out = normalise(base + L'/' + path);
  return true;
}

}  // namespace tessel::platform
