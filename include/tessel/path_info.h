// CQvPathInfo: taking 8-bit paths apart and converting them between relative and absolute
// form, as text only; and GetFullPath, which asks the system to resolve a wide path.
#pragma once

#include <string>
#include <vector>

#include <tessel/export.h>

// The 8-bit operations treat every backslash byte as a separator (forward slashes are ordinary
// characters) and never touch the file system. Each returns a pointer into the object's result
// buffer, valid until the next call on the same object. An argument may itself be a pointer
// returned by an earlier call on the same object. A null argument counts as an empty string.
class TESSEL_API CQvPathInfo {
public:
  CQvPathInfo();
  CQvPathInfo(const CQvPathInfo& other);
  CQvPathInfo& operator=(const CQvPathInfo& other);
  ~CQvPathInfo();

  //   "C:\a\b.txt" => "C"      "\a\b" => ""      ":x" => ""
  const char* getDrive(const char* path);
  //   "C:\a\b.txt" => "C:\a\"  "C:\a\" => "C:\a\"  "b.txt" => ""
  const char* getDirectory(const char* path);
  //   "C:\a\b.txt" => "b.txt"  "C:\a\" => ""      "C:/a/b.txt" => "C:/a/b.txt"
  const char* getName(const char* path);
  //   "C:\a\b.tar.gz" => "b.tar"  "C:\a\.cfg" => ""
  const char* getTitle(const char* path);
  //   "C:\a\b.tar.gz" => "gz"     "C:\a.b\c" => ""   "C:\a\.cfg" => "cfg"
  const char* getExtention(const char* path);
  //   "C:\a\b\c.txt" => "b"       "C:\c.txt" => ""
  const char* getFolder(const char* path);
  //   ("C:\a\b.txt", "..dwg") => "C:\a\b.dwg"   ("C:\a\b.txt", "") => "C:\a\b."
  //   ("C:\a\", "dwg") => ""
  const char* getPathAs(const char* path, const char* extension);
  //   ("..\x\y.txt", "C:\a\b\c.dwg") => "C:\a\x\y.txt"   ("y.txt", "c.dwg") => ""
  const char* getAbsPath(const char* path, const char* base);
  //   ("C:\a\b\c.txt", "C:\a\d\e.dwg") => "..\b\c.txt"   ("C:\a\", "C:\a\x.dwg") => ".\"
  const char* getRelPath(const char* path, const char* base);

  // Resolves path against the directory of reference as the system's full-path function does
  // when that directory is current (or, when it does not exist, against the current directory),
  // without changing the current directory. Stores the result with its terminating zero in
  // buffer (size wide characters) and returns 1; returns 0 and leaves buffer alone when a
  // pointer is null, the result is longer than 259 characters or does not fit in size, or the
  // directory part of reference is longer than 255 characters.
  static int GetFullPath(const wchar_t* reference, const wchar_t* path, wchar_t* buffer,
                         unsigned size);

private:
  int doSplitPath(const std::string& path, std::vector<std::string>& items);
  const char* result(std::string text);

  char m_chSeparator;
  std::string m_strResult;
};
