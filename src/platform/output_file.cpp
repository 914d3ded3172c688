// Writing beside the target and renaming over it; in place for what cannot be renamed over.
#include "platform/output_file.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/handle.h"
#include "platform/secure_random.h"
#include "platform/text.h"

namespace tessel::platform {
namespace {

std::string quoted(const std::wstring& path) { return "'" + to_utf8(path) + "'"; }

}  // namespace

// The result is only a candidate. Nothing here checks that the name is free, which is why start()
// opens it with CreateNew and asks for another name when that fails.
std::wstring temporary_name_beside(const std::wstring& target) {
  unsigned char random[4] = {};
  static unsigned counter = 0;
  if (!secure_random(random, sizeof random)) {
    // A counter still makes the names of one process differ; CreateNew settles the rest.
    ++counter;
    // Lowest byte first: counter 1 gives 01 00 00 00, so the name ends in ".tessel-01000000.tmp".
    for (int i = 0; i < 4; ++i) random[i] = static_cast<unsigned char>(counter >> (8 * i));
  }
  wchar_t suffix[32];
  std::swprintf(suffix, 32, L".tessel-%02x%02x%02x%02x.tmp", random[0], random[1], random[2],
                random[3]);
  return target + suffix;
}

bool OutputFile::open(const std::wstring& target, std::string& error) {
  return start(target, false, error);
}

bool OutputFile::open_path(const std::wstring& target, std::wstring& path, std::string& error) {
  if (!start(target, true, error)) return false;
  path = temporary_;
  return true;
}

// Sets up one of three states. A replaceable target opened by handle has the new file open in
// file_. Opened by name, it has only temporary_, closed. An in-place target keeps its own handle
// in handle_, plus a staging file in temporary_ when by_name is set. active_ is set last, so
// commit() after a failed start reports "nothing to write".
bool OutputFile::start(const std::wstring& target, bool by_name, std::string& error) {
  discard();
  in_place_ = false;
  handle_ = nullptr;
  temporary_.clear();
  if (target == L"-") {
    target_ = target;
    in_place_ = true;
    handle_ = standard_output_handle();
  } else {
    target_ = resolve_links(target);
    switch (path_kind(target_)) {
      case PathKind::Folder:
        error = quoted(target) + " is a folder";
        return false;
      case PathKind::Other: {
        in_place_ = true;
        if (!file_.open(target_, File::Mode::ReadWrite) &&
            !file_.open(target_, File::Mode::CreateTruncate)) {
          error = "cannot open " + quoted(target) + ": " + last_error_text();
          return false;
        }
        handle_ = file_.native_handle();
        break;
      }
      case PathKind::File:
      case PathKind::Missing: break;
    }
  }
  if (!in_place_ || by_name) {
    // The new file: beside the target, or for an in-place target in the temporary folder.
    const std::wstring base = in_place_ ? path_join(temp_folder(), L"tessel-output") : target_;
    File fresh;
    bool made = false;
    // Every attempt uses a fresh name, and a failure of whatever kind uses one up; the last one
    // supplies the reason reported.
    for (int attempt = 0; attempt < 16 && !made; ++attempt) {
      temporary_ = temporary_name_beside(base);
      made = fresh.open(temporary_, File::Mode::CreateNew);
    }
    if (!made) {
      const std::string reason = last_error_text();
      // The name must be forgotten here, or a later discard() would remove a file that this object
      // did not create.
      temporary_.clear();
      file_.close();
      error = "cannot write " + quoted(in_place_ ? base : target) + ": " + reason;
      return false;
    }
    if (by_name) {
      fresh.close();
    } else {
      file_ = std::move(fresh);
      handle_ = file_.native_handle();
    }
  }
  active_ = true;
  return true;
}

// Copies in 64 KiB pieces until a read returns 0. A short write counts as a failure, and the
// pieces written before it stay in the target.
bool OutputFile::copy_staging(std::string& error) {
  File staged;
  if (!staged.open(temporary_, File::Mode::Read)) {
    error = "cannot read " + quoted(temporary_) + ": " + last_error_text();
    return false;
  }
  char buffer[65536];
  for (;;) {
    const std::int64_t n = staged.read(buffer, sizeof buffer);
    if (n < 0) {
      error = "cannot read " + quoted(temporary_) + ": " + last_error_text();
      return false;
    }
    if (n == 0) return true;
    if (write_handle(handle_, buffer, static_cast<std::size_t>(n)) != static_cast<std::size_t>(n)) {
      error = "cannot write " + quoted(target_) + ": " + last_error_text();
      return false;
    }
  }
}

bool OutputFile::commit(std::string& error) {
  if (!active_) {
    error = "nothing to write";
    return false;
  }
  if (in_place_) {
    // After open() there is no staging file: the bytes have already gone to the target through
    // handle_. Standard output is never held in file_, so the close below does not touch it.
    bool ok = temporary_.empty() || copy_staging(error);
    file_.close();
    discard();
    return ok;
  }
  if (file_.is_open()) {
    // The contents are flushed before the rename, so that the target's name does not pass to a
    // file whose bytes are still on their way to the disk.
    if (!file_.flush()) {
      error = "cannot write " + quoted(target_) + ": " + last_error_text();
      discard();
      return false;
    }
    file_.close();
  } else {
    // Written by name: put it on the disk through a handle of our own.
    File written;
    if (!written.open(temporary_, File::Mode::ReadWrite) || !written.flush()) {
      // The message is built before discard(), whose own system calls could change the last error.
      error = "cannot write " + quoted(target_) + ": " + last_error_text();
      discard();
      return false;
    }
  }
  if (!replace_file(temporary_, target_)) {
    error = "cannot replace " + quoted(target_) + ": " + last_error_text();
    discard();
    return false;
  }
  // The file now bears the target's name, so the destructor's discard() must find nothing to
  // remove.
  temporary_.clear();
  active_ = false;
  return true;
}

// Runs before each start, on failures and in the destructor, so it must bear being repeated.
// target_ and in_place_ keep their values and can still be asked for afterwards.
void OutputFile::discard() {
  file_.close();
  if (!temporary_.empty()) remove_file(temporary_);
  temporary_.clear();
  handle_ = nullptr;
  active_ = false;
}

}  // namespace tessel::platform
