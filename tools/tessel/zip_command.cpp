// tessel zip: packs files and folders into an archive through the zip writer; and the demo
// step that packs the demo's other outputs.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <tessel/zip.h>

#include "command.h"
#include "demo.h"
#include "options.h"
#include "output_checks.h"
#include "platform/console.h"
#include "platform/crypto.h"
#include "platform/folder.h"
#include "platform/fs.h"
#include "platform/handle.h"
#include "platform/message.h"
#include "platform/output_file.h"
#include "platform/text.h"
#include "text_io.h"
#include "zip/entry_rules.h"
#include "zip/handle_record.h"
#include "zip/writer.h"

namespace tessel::cli {
namespace {

// One string literal, split for layout, that the registration at the end of the file passes along
// with run_zip. The option names repeat the table run_zip gives to parse_options, and the rules it
// promises are carried out in admit, read_password, parse_jobs and add_file, so a change on either
// side needs the matching change here.
const char* const kUsage =
    "tessel zip OUT.zip PATH... [--password-file FILE] [--store] [--force] [--skip-bad-names]\n"
    "           [-j N]\n"
    "  Packs each PATH into OUT.zip, or to standard output when OUT.zip is '-'. An existing\n"
    "  archive is replaced only once the new one is complete; a file that is not a zip\n"
    "  archive only with --force, and never one of the PATHs. A file is stored under its own\n"
    "  name; a folder under its name followed by '/', with everything below it, recursively\n"
    "  (the contents alone for '.' or a drive root). Names use '/' between folders.\n"
    "  --password-file FILE  encrypt the entries with the first line of FILE (traditional\n"
    "                        PKWARE encryption, which only keeps casual readers out)\n"
    "  --store               store every entry instead of deflating it\n"
    "  --force, -f           replace OUT.zip even if it is not a zip archive\n"
    "  --skip-bad-names      leave out, with a warning, each file whose name cannot be stored\n"
    "                        (a '..' component, an absolute name or drive letter once '\\'\n"
    "                        reads as '/', characters the archive's code page lacks, a name\n"
    "                        taken by an earlier entry); without it such a file stops the\n"
    "                        command before anything is written\n"
    "  --jobs N, -j N        deflate files of 4 MiB and more on N threads (default: one per\n"
    "                        core; 1 writes exactly what a single stream writes)\n"
    "  Files already compressed (.zip, .gz, .tgz, .Z, ...) are always stored. A file whose\n"
    "  size changes while it is read is named in a warning and the exit status is 1. Files\n"
    "  and archives past 4 GiB, and more than 65535 entries, are written with Zip64 records.";

// One entry to write. An empty `path` is what marks a folder: admit, write_archive and its error
// report all decide by that and not by the trailing '/' of `name`.
struct Item {
  std::wstring name;  // entry name, '/' separators, folders ending in '/'
  std::wstring path;  // file to read; empty for folders
  // Only feeds Plan::total for the progress bar. It may be out of date, or 0 for a file that could
  // not be opened while planning, without changing what is packed.
  std::uint64_t size = 0;
};

// Everything decided before the output is opened. Items are written in the order they stand here,
// and walk adds a folder before its contents.
struct Plan {
  std::vector<Item> items;
  std::uint64_t total = 0;
  std::vector<std::string> warnings;
  bool skip_bad_names = false;
  // Keyed on the stored form, since two names that differ as given may be equal once stored.
  std::unordered_set<std::wstring> names;  // of the items, as they will be stored
};

std::string utf8(const std::wstring& w) { return shown_path(w); }

// The system's words for an error code, without the line break the system ends them with.
std::string system_reason(unsigned long code) {
  std::string text = platform::to_utf8(platform::system_error_message(code));
  // Full stops and spaces go too, since callers put the text inside longer messages: "Access is
  // denied.\r\n" => "Access is denied".
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '.'))
    text.pop_back();
  return text;
}

// Why the writer's last call failed, in the system's words: the reason the writer recorded,
// or else the one this thread's last failed system call left.
std::string writer_reason() {
  // Zero means that the writer recorded no reason. The fallback depends on the thread's last
  // error, so call this straight after the failed call, before another system call can replace it.
  if (const unsigned long system = GetZipSystemErrorZ(); system != 0) return system_reason(system);
  return platform::last_error_text();
}

// Whether the item goes into the archive. A name the writer would refuse is reported now,
// before anything is written: as a warning when bad names are skipped, else as the error
// that stops the command. `error` is empty when the item is only left out. `source` is the
// file or folder the item comes from.
bool admit(Plan& plan, Item item, const std::wstring& source, std::string& error) {
  // Needs `error` empty on entry: it is set only when the command must stop, and callers tell
  // "left out" from "stop" by whether it is empty. Text left from an earlier step would be taken
  // for a stop.
  const bool folder = item.path.empty();
  zip::EntryName stored;
  // The name is checked first and entered into `names` only if it has no fault, so a refused name
  // never blocks a later item. With the paths a/x.txt and b/x.txt both items are named "x.txt":
  // the first is admitted and the second refused as a duplicate.
  zip::NameFault fault = zip::make_entry_name(item.name, folder, stored);
  std::string why;
  if (fault != zip::NameFault::None)
    why = zip::name_fault_text(fault);
  else if (!plan.names.insert(stored.text).second)
    why = "an earlier entry has its name";
  if (why.empty()) {
    // Only admitted items count towards the total, so skipped files do not hold the progress bar
    // below 100%.
    plan.total += item.size;
    plan.items.push_back(std::move(item));
    return true;
  }
  const std::string what = "'" + utf8(source) + (folder ? "/'" : "'");
  if (plan.skip_bad_names) {
    plan.warnings.push_back("skipped " + what + (folder ? " and everything in it" : "") +
                            ": its name cannot be stored, as " + why);
  } else {
    error = "cannot store " + what + ": its name cannot be stored, as " + why +
            " (--skip-bad-names leaves such files out)";
  }
  return false;
}

bool is_separator(wchar_t c) { return c == L'/' || c == platform::path_separator(); }

// The last component of a path, or empty when it has none that can name an entry.
//   "a/b/c" => "c"    "a/b/" => "b"    "." => ""    "/" => ""    "C:\" => ""
std::wstring last_component(std::wstring path) {
  while (path.size() > 1 && is_separator(path.back())) path.pop_back();
  std::size_t cut = path.size();
  while (cut > 0 && !is_separator(path[cut - 1]) && path[cut - 1] != L':') --cut;
  std::wstring last = path.substr(cut);
  // These name a folder by its position and not by a name of its own, so the caller packs the
  // contents without a folder entry around them.
  if (last == L"." || last == L"..") return L"";
  return last;
}

// Adds the folder's contents below `prefix` (empty, or a name ending in '/').
bool walk(const std::wstring& folder, const std::wstring& prefix, const std::wstring& out,
          Plan& plan, std::string& error) {
  // Calls itself for each subfolder, depth first, and appends to the one shared plan. False means
  // stop, with `error` filled in; a skipped entry only adds a warning and the loop goes on.
  std::vector<platform::FolderEntry> entries;
  if (!platform::list_folder(folder, entries)) {
    error = "cannot list folder '" + utf8(folder) + "'";
    return false;
  }
  for (const platform::FolderEntry& e : entries) {
    // Two strings grow side by side: `path` is where the file is read from, `name` is what the
    // archive calls it. For the folder "d/src" with prefix "src/", the file a.c has path
    // "d/src/a.c" and name "src/a.c".
    const std::wstring path = platform::path_join(folder, e.name);
    const std::wstring name = prefix + e.name;
    switch (e.kind) {
      case platform::FolderEntry::Kind::Folder:
        if (e.link) {
          // A linked folder may lead back up the tree.
          plan.warnings.push_back("skipped '" + utf8(path) + "': a link to a folder");
          break;
        }
        if (!admit(plan, {name + L"/", L"", 0}, path, error)) {
          if (!error.empty()) return false;
          // The folder was left out, so its contents are not walked either; the warning from admit
          // says so.
          break;
        }
        if (!walk(path, name + L"/", out, plan, error)) return false;
        break;
      case platform::FolderEntry::Kind::File:
        if (platform::same_file(path, out)) break;  // the archive being written
        if (!admit(plan, {name, path, e.size}, path, error) && !error.empty()) return false;
        break;
      case platform::FolderEntry::Kind::Other:
        plan.warnings.push_back("skipped '" + utf8(path) + "': not a file or folder");
        break;
    }
  }
  return true;
}

bool plan_paths(const std::vector<std::wstring>& paths, const std::wstring& out, Plan& plan,
                std::string& error) {
  // Turns each argument into items, folders through walk. The first path that is missing or cannot
  // be named ends the planning, which is still before any output is opened.
  for (const std::wstring& path : paths) {
    const std::wstring name = last_component(path);
    if (platform::directory_exists(path)) {
      // An empty name, as for "." or a drive root, gives an empty prefix: no folder entry is added
      // and the contents land at the top of the archive.
      std::wstring prefix = name.empty() ? L"" : name + L"/";
      if (!prefix.empty() && !admit(plan, {prefix, L"", 0}, path, error)) {
        if (!error.empty()) return false;
        // The folder's own name was refused but bad names are being skipped, so the whole folder
        // is passed over.
        continue;
      }
      if (!walk(path, prefix, out, plan, error)) return false;
    } else if (platform::file_exists(path)) {
      if (name.empty()) {
        error = "'" + utf8(path) + "' has no name to store it under";
        return false;
      }
      platform::File file;
      // A file that cannot be opened is still planned, with size 0. The failure is reported when
      // add_file tries to read it.
      std::int64_t size = file.open(path, platform::File::Mode::Read) ? file.size() : 0;
      if (!admit(plan, {name, path, size > 0 ? static_cast<std::uint64_t>(size) : 0}, path,
                 error) &&
          !error.empty())
        return false;
    } else {
      error = "'" + utf8(path) + "' does not exist";
      return false;
    }
  }
  return true;
}

// A bar on standard error, redrawn at each whole percent.
class Progress {
public:
  explicit Progress(std::uint64_t total) : total_(total) {}
  ~Progress() {
    // Ends the bar's line, so that the next message starts on a line of its own. Nothing is
    // printed if no bar was ever drawn.
    if (shown_ >= 0) std::fputc('\n', stderr);
  }
  void advance(std::uint64_t bytes) {
    done_ += bytes;
    // An empty total counts as complete, which avoids dividing by zero. The cap below is for files
    // that grew after they were planned and so push the bytes done past the total.
    int percent = total_ == 0 ? 100 : static_cast<int>(done_ * 100 / total_);
    if (percent > 100) percent = 100;
    // Redrawing only on a change keeps it to one line per percent, however small the steps are.
    if (percent == shown_) return;
    shown_ = percent;
    char bar[41];
    // Forty cells for 100 percent, rounded down: 25% fills 10 cells, 99% fills 39, and only 100%
    // fills all 40.
    int filled = percent * 40 / 100;
    for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
    bar[40] = 0;
    std::fprintf(stderr, "\r[%s] %3d%%  %.1f / %.1f MiB", bar, percent, done_ / 1048576.0,
                 total_ / 1048576.0);
    std::fflush(stderr);
  }

private:
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  // -1 is no percentage, so the first call draws even at 0%, and the destructor can tell whether
  // anything was shown.
  int shown_ = -1;
};

// The writer's message for the last call's code, with the system's reason when there is one.
std::string message_of(ZRESULT code) {
  char text[128];
  FormatZipMessageZ(code, text, sizeof text);
  std::string message = text;
  if (const unsigned long system = GetZipSystemErrorZ(); system != 0)
    message += ": " + system_reason(system);
  return message;
}

// 32 MiB; a plan with a smaller total shows no bar.
constexpr std::uint64_t kProgressThreshold = 32ull << 20;
// Filled in as the entries are written, so it holds what was done up to a failure too; run_zip
// prints the size warnings whether or not the archive succeeded.
struct ArchiveResult {
  std::size_t entries = 0;
  std::vector<std::string> changed;  // files whose size changed while they were read
};

// Adds one file through a handle of our own, so that what was read can be compared with the
// size the file had when its entry began.
ZRESULT add_file(HZIP hz, const Item& item, std::vector<std::string>& changed,
                 std::string& reason) {
  // The handle is closed here on each path after a successful open; ZipAddHandle only borrows it.
  // `reason` is set only on failure.
  void* handle = platform::open_file_for_reading(item.path);
  if (!platform::is_usable_handle(handle)) {
    reason = platform::last_error_text();
    return ZR_NOFILE;
  }
  platform::HandleInfo before;
  const bool known = platform::handle_info(handle, before);
  const ZRESULT r = ZipAddHandle(hz, item.name.c_str(), handle);
  // Taken before the handle is closed, since closing could replace the thread's last error that
  // writer_reason may fall back on.
  if (r != ZR_OK) reason = writer_reason();
  std::uint64_t read = 0;
  platform::HandleInfo after;
  // The handle's position after the call tells how much was read. Both comparisons matter: a file
  // of 100 bytes that grows to 120 may be read to 120, or to 100 with the growth seen only in the
  // second size. If the size or position cannot be had, no change is reported.
  if (r == ZR_OK && known && platform::handle_position(handle, read) &&
      platform::handle_info(handle, after) && (read != before.size || after.size != before.size)) {
    changed.push_back("'" + utf8(item.path) + "' changed size while it was zipped (" +
                      std::to_string(before.size) + " bytes when its entry began, " +
                      std::to_string(read) + " read, " + std::to_string(after.size) + " now)");
  }
  platform::close_handle(handle);
  return r;
}

// Writes the archive into `output` (already open). 0, or 1 after saying what failed.
int write_archive(platform::OutputFile& output, const std::string& shown, const Plan& plan,
                  const std::string& password, bool store, unsigned threads,
                  bool progress_allowed, ArchiveResult& result) {
  // An empty password means no encryption, which is why read_password refuses an empty first line:
  // otherwise a request to encrypt would give a plain archive.
  HZIP hz = CreateZipHandle(output.handle(), password.empty() ? nullptr : password.c_str());
  if (hz == nullptr) {
    std::fprintf(stderr, "tessel zip: cannot write '%s': %s\n", shown.c_str(),
                 platform::last_error_text().c_str());
    return 1;
  }
  zip::ArchiveWriter* writer = zip::writer_of(hz);
  writer->options().store_all = store;
  ZipSetThreadsZ(hz, threads);
  std::unique_ptr<Progress> progress;
  if (progress_allowed && platform::stderr_is_terminal() && plan.total >= kProgressThreshold) {
    progress = std::make_unique<Progress>(plan.total);
    // The callback holds `progress` by reference and calls through it, so it must be removed from
    // the writer before the bar is destroyed and the writer used again.
    writer->options().progress = [&progress](std::uint64_t n) { progress->advance(n); };
  }
  // A failure that the output itself reports is the output's; any other is the entry's.
  auto report = [&](ZRESULT r, const Item* item, const std::string& reason) {
    // Destroying the bar first ends its line before the message is printed.
    progress.reset();
    if (r == ZR_WRITE || r == ZR_SEEK || r == ZR_FAILED)
      std::fprintf(stderr, "tessel zip: cannot write '%s': %s\n", shown.c_str(), reason.c_str());
    else if (r == ZR_NOFILE || r == ZR_READ)
      std::fprintf(stderr, "tessel zip: cannot read '%s': %s\n", utf8(item->path).c_str(),
                   reason.c_str());
    else
      std::fprintf(stderr, "tessel zip: cannot add '%s': %s\n",
                   utf8(item->path.empty() ? item->name : item->path).c_str(),
                   message_of(r).c_str());
  };
  int status = 0;
  for (const Item& item : plan.items) {
    std::string reason;
    ZRESULT r = ZR_OK;
    if (item.path.empty()) {
      r = ZipAddFolder(hz, item.name.c_str());
      if (r != ZR_OK) reason = writer_reason();
    } else {
      r = add_file(hz, item, result.changed, reason);
    }
    if (r != ZR_OK) {
      report(r, &item, reason);
      status = 1;
      // The first failure ends the loop, since the archive will be discarded anyway.
      break;
    }
    ++result.entries;
  }
  // Cleared before the bar goes, because CloseZipZ below still works with this writer and would
  // otherwise be able to call through an empty pointer.
  writer->options().progress = nullptr;
  progress.reset();
  // Closed after a failure as well, to release the writer. Its result is then ignored, as the
  // first failure has already been reported.
  ZRESULT r = CloseZipZ(hz);
  if (status == 0 && r != ZR_OK) {
    const std::string reason = r == ZR_WRITE ? writer_reason() : message_of(r);
    std::fprintf(stderr, "tessel zip: cannot finish '%s': %s\n", shown.c_str(), reason.c_str());
    status = 1;
  }
  std::string error;
  // Reached only when every entry was added and the archive closed without error, so an incomplete
  // archive never takes the output's place.
  if (status == 0 && !output.commit(error)) {
    std::fprintf(stderr, "tessel zip: %s\n", error.c_str());
    status = 1;
  }
  // Only the new file goes; whatever the output named before is untouched.
  if (status != 0) output.discard();
  return status;
}

bool read_password(const std::string& file, std::string& password, std::string& error) {
  const std::wstring path = path_argument(file);
  platform::File f;
  // Looks at the size before loading, so that a large file named by mistake is not read into
  // memory. If the open fails here, read_file below fails in turn and gives the reason.
  if (f.open(path, platform::File::Mode::Read) && f.size() > 65536) {
    error = "'" + file + "' is too large to be a password file";
    return false;
  }
  f.close();
  std::string bytes;
  if (!platform::read_file(path, bytes)) {
    error = "cannot read password file '" + file + "': " + platform::last_error_text();
    return false;
  }
  // A UTF-8 byte order mark, which some editors put first, would otherwise become part of the
  // password.
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  // Without a line break `end` is npos and substr takes the whole file.
  std::size_t end = bytes.find('\n');
  password = bytes.substr(0, end);
  // The buffer held the password as well, so it is overwritten once the first line has been copied
  // out.
  platform::secure_zero(bytes.data(), bytes.size());
  // For lines that end in CR LF: "abc\r\n" => "abc".
  if (!password.empty() && password.back() == '\r') password.pop_back();
  // The password is handed on as a C string, which would end at the zero byte and encrypt with
  // only the part before it.
  if (password.find('\0') != std::string::npos) {
    error = "the password in '" + file + "' holds a zero byte";
    return false;
  }
  if (password.empty()) {
    error = "the first line of '" + file + "' is empty: no password to encrypt with";
    return false;
  }
  return true;
}

//   "4" => 4    "1" => 1    "0", "-2", "x", "257", "" => refused
bool parse_jobs(const std::string& text, unsigned& threads) {
  // Three digits at most keep `n` below 1000, so the sum cannot overflow. Leading zeros pass:
  // "004" => 4.
  if (text.empty() || text.size() > 3) return false;
  unsigned n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n < 1 || n > 256) return false;
  // Set only on success; the caller's default is otherwise left as it was.
  threads = n;
  return true;
}

// Checks run from cheap to costly: options, password file, output check, then the plan of all the
// items. Only after that is the output opened, so a bad name or a missing path leaves it
// untouched. Returns 0, 1 for a failure or a size change, or what usage_error gives.
int run_zip(const Args& args) {
  Parsed parsed;
  std::string error;
  if (!parse_options(args,
                     {{"--password-file", true},
                      {"--store"},
                      {"--force", false, "-f"},
                      {"--skip-bad-names"},
                      {"--jobs", true, "-j"}},
                     parsed, error))
    return usage_error("zip", error);
  unsigned threads = 0;  // one per core
  if (parsed.has("--jobs") && !parse_jobs(parsed.value("--jobs"), threads))
    return usage_error("zip", "--jobs needs a number of threads from 1 to 256, not '" +
                                  parsed.value("--jobs") + "'");
  const std::vector<std::string>& positional = parsed.arguments;
  if (positional.size() < 2)
    return usage_error("zip", positional.empty() ? "no archive named" : "nothing to pack");
  const std::string password_file = parsed.value("--password-file");
  // An empty value has to be refused here, before it is used as a file name.
  if (parsed.has("--password-file") && password_file.empty())
    return usage_error("zip", "--password-file needs a file");

  std::string password;
  if (parsed.has("--password-file") && !read_password(password_file, password, error)) {
    std::fprintf(stderr, "tessel zip: %s\n", error.c_str());
    return 1;
  }
  const std::vector<std::string> inputs(positional.begin() + 1, positional.end());
  for (const std::string& input : inputs)
    if (input == "-") return usage_error("zip", "standard input cannot be packed; name files");
  if (!check_output(positional[0], inputs, OutputKind::ZipArchive, parsed.has("--force"), error)) {
    std::fprintf(stderr, "tessel zip: %s\n", error.c_str());
    return 1;
  }
  const std::wstring out = path_argument(positional[0]);
  std::vector<std::wstring> paths;
  for (const std::string& input : inputs) paths.push_back(path_argument(input));
  Plan plan;
  plan.skip_bad_names = parsed.has("--skip-bad-names");
  if (!plan_paths(paths, out, plan, error)) {
    std::fprintf(stderr, "tessel zip: %s\n", error.c_str());
    return 1;
  }
  // Printed before the output is opened, so skipped files are named even if the archive then
  // fails.
  for (const std::string& w : plan.warnings) std::fprintf(stderr, "tessel zip: %s\n", w.c_str());
  platform::OutputFile output;
  if (!output.open(out, error)) {
    std::fprintf(stderr, "tessel zip: %s\n", error.c_str());
    return 1;
  }
  ArchiveResult result;
  const bool to_stdout = positional[0] == "-";
  int status = write_archive(output, to_stdout ? "standard output" : utf8(out), plan, password,
                             parsed.has("--store"), threads, true, result);
  // Done whether or not the archive succeeded, as the password is not needed past this point.
  platform::secure_zero(password.data(), password.size());
  for (const std::string& c : result.changed)
    std::fprintf(stderr, "tessel zip: warning: %s\n", c.c_str());
  // Nothing is printed when the archive itself goes to standard output, as the line would end up
  // in its bytes.
  if (status == 0 && !to_stdout)
    std::printf("wrote %s: %zu entr%s%s\n", utf8(out).c_str(), result.entries,
                result.entries == 1 ? "y" : "ies",
                parsed.has("--password-file") ? ", encrypted" : "");
  // The archive is complete and stays in place; only the exit status tells a script that a file
  // changed while it was read.
  if (status == 0 && !result.changed.empty()) status = 1;
  return status;
}

// Shares write_archive with the command but builds its plan from the list of demo outputs, without
// walking a folder. Messages go to standard output, indented, and 1 is returned on failure.
int demo_zip(const std::wstring& folder) {
  const std::wstring out = platform::path_join(folder, L"demo-output.zip");
  std::string error;
  const std::vector<std::wstring>& written = demo_outputs();
  std::vector<std::string> inputs;
  for (const std::wstring& w : written) inputs.push_back(argument_of(w));
  if (!check_output(argument_of(out), inputs, OutputKind::ZipArchive, false, error)) {
    std::printf("   %s\n", error.c_str());
    return 1;
  }
  // Exactly the files the demo wrote, under their names in the folder.
  Plan plan;
  for (const std::wstring& path : written) {
    // Keeps the archive from packing itself if the list already names it.
    if (platform::same_file(path, out)) continue;
    Item item{last_component(path), path, 0};
    platform::File file;
    // A size that cannot be had counts as 0; a negative one would turn into a huge number in the
    // unsigned field.
    if (file.open(path, platform::File::Mode::Read)) item.size = static_cast<std::uint64_t>(std::max<std::int64_t>(file.size(), 0));
    plan.total += item.size;
    plan.items.push_back(std::move(item));
  }
  if (plan.items.empty()) {
    std::printf("   the other steps wrote no files to pack\n");
    return 1;
  }
  platform::OutputFile output;
  if (!output.open(out, error)) {
    std::printf("   %s\n", error.c_str());
    return 1;
  }
  ArchiveResult result;
  // No password, deflated, one thread and no progress bar. The archive is passed to demo_output
  // only if this succeeds.
  if (write_archive(output, utf8(out), plan, "", false, 1, false, result) != 0) return 1;
  demo_output(out);
  std::printf("   wrote %s: the demo's %zu other outputs, deflated at level 1\n",
              utf8(out).c_str(), result.entries);
  return 0;
}

}  // namespace
}  // namespace tessel::cli

TESSEL_COMMAND("zip", "zip OUT.zip PATH...      pack files and folders into a zip archive",
               tessel::cli::run_zip, tessel::cli::kUsage);
TESSEL_DEMO_STEP(900, "Zip archive of the demo's outputs", tessel::cli::demo_zip);
