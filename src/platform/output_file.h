// A file written so that what it replaces survives every failure: the bytes go into a new file
// beside the target, which takes the target's place only once it is complete. Targets that
// cannot be replaced that way (devices, pipes, standard output as "-") are written in place
// and never removed. Portable: built on the file services of fs.h and handle.h.
#pragma once

#include <string>

#include "platform/fs.h"

namespace tessel::platform {

class OutputFile {
public:
  OutputFile() = default;
  ~OutputFile() { discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Starts writing `target` ("-" for standard output) through handle(). False with `error`
  // set to the reason, the system's where it has one.
  bool open(const std::wstring& target, std::string& error);
  // Starts writing `target` for a writer that opens files by name: `path` is where it writes,
  // a file that exists and is closed. For targets written in place it is a file in the
  // temporary folder, copied into the target by commit().
  bool open_path(const std::wstring& target, std::wstring& path, std::string& error);

  void* handle() const { return handle_; }
  // Whether the target is written in place (a device, a pipe, standard output).
  bool in_place() const { return in_place_; }
  // The target as written: links resolved, so that a link keeps pointing at the new file.
  const std::wstring& target() const { return target_; }

  // Puts the written bytes on the disk and the new file in the target's place. False with
  // `error` set; the target is then as it was and the new file gone.
  bool commit(std::string& error);
  // Drops whatever was written (only ever the new file; an in-place target is left alone).
  void discard();

private:
  bool start(const std::wstring& target, bool by_name, std::string& error);
  bool copy_staging(std::string& error);

  std::wstring target_;
  std::wstring temporary_;  // the new file beside the target, or the staging file
  File file_;               // the new file, or the opened in-place target
  void* handle_ = nullptr;
  bool in_place_ = false;
  bool active_ = false;
};

// The name of a new file beside `target` (same folder, so that renaming it is one step):
// "<target>.tessel-1f2e3d4c.tmp".
std::wstring temporary_name_beside(const std::wstring& target);

}  // namespace tessel::platform
