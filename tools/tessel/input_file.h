// Inputs of the reading commands: a file by name, or standard input as "-"; opened for reading
// only, shared with other readers; and the words for why a compound file did not open.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include <tessel/win32.h>

namespace tessel::cli {

// The whole of `path` ("-": standard input) in `bytes`. False with `error` naming the file
// and the system's reason.
bool read_input(const std::string& path, std::string& bytes, std::string& error);

// The same content handed to `piece` a block at a time as it is read, so that a large input is
// never held whole. False with `error` as read_input gives it.
bool read_input_pieces(const std::string& path,
                       const std::function<void(const char* bytes, std::size_t size)>& piece,
                       std::string& error);

// A file that can be opened by name for what was given: the file itself, or for standard
// input, a pipe or a device a copy in the temporary folder, removed with this object.
class NamedInput {
public:
  NamedInput() = default;
  ~NamedInput();
  NamedInput(const NamedInput&) = delete;
  NamedInput& operator=(const NamedInput&) = delete;

  bool open(const std::string& path, std::string& error);
  const std::wstring& path() const { return path_; }

private:
  std::wstring path_;
  bool staged_ = false;
};

// Why a compound file could not be opened, for "'FILE': <reason>".
std::string storage_failure(HRESULT hr);

// A sentence for a file that is no compound file, from its first bytes:
//   "PK\3\4..."  => "is a ZIP archive: an Office 2007 or later file (.xlsx) is one; ..."
//   ""           => "is empty"
std::string not_a_compound_file(const std::string& head);

// The compound file signature D0 CF 11 E0 A1 B1 1A E1 at the start of `bytes`.
bool has_compound_signature(const std::string& bytes);

}  // namespace tessel::cli
