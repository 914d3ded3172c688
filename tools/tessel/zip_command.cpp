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
#include "platform/console.h"
#include "platform/folder.h"
#include "platform/fs.h"
#include "platform/message.h"
#include "platform/text.h"
#include "zip/entry_rules.h"
#include "zip/handle_record.h"
#include "zip/writer.h"

namespace tessel::cli {
namespace {

const char* const kUsage =
    "tessel zip OUT.zip PATH... [--password-file FILE] [--store] [--skip-bad-names]\n"
    "  Packs each PATH into OUT.zip (replaced if it exists). A file is stored under its own\n"
    "  name; a folder under its name followed by '/', with everything below it, recursively\n"
    "  (the contents alone for '.' or a drive root). Names use '/' between folders.\n"
    "  --password-file FILE  encrypt the entries with the first line of FILE (traditional\n"
    "                        PKWARE encryption, which only keeps casual readers out)\n"
    "  --store               store every entry instead of deflating it\n"
    "  --skip-bad-names      leave out, with a warning, each file whose name cannot be stored\n"
    "                        (a '..' component, an absolute name or drive letter once '\\'\n"
    "                        reads as '/', characters the archive's code page lacks, a name\n"
    "                        taken by an earlier entry); without it such a file stops the\n"
    "                        command before anything is written\n"
    "  Files already compressed (.zip, .gz, .tgz, .Z, ...) are always stored.";

struct Item {
  std::wstring name;  // entry name, '/' separators, folders ending in '/'
  std::wstring path;  // file to read; empty for folders
  std::uint64_t size = 0;
};

struct Plan {
  std::vector<Item> items;
  std::uint64_t total = 0;
  std::vector<std::string> warnings;
  bool skip_bad_names = false;
  std::unordered_set<std::wstring> names;  // of the items, as they will be stored
};

// A path or name for messages: UTF-8, with each byte of a file name that is not UTF-8 shown
// as \xNN, so the user sees which file is meant and the terminal gets no stray bytes.
//   L"caf\u00E9" => "caf\xC3\xA9" (é)     L"caf\xDCE9" => "caf\\xE9" (the text \xE9)
std::string utf8(const std::wstring& w) {
  std::string out;
  std::size_t run = 0;  // start of the text not yet converted
  for (std::size_t i = 0; i < w.size(); ++i) {
    const auto u = static_cast<std::uint32_t>(w[i]);
    if (u < 0xDC80 || u > 0xDCFF) continue;
    out += platform::to_utf8(std::wstring_view(w).substr(run, i - run));
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(u - 0xDC00));
    out += hex;
    run = i + 1;
  }
  return out + platform::to_utf8(std::wstring_view(w).substr(run));
}

// A command-line argument as a path: its bytes are the file's name (see utf8_arguments).
std::wstring path_of(const std::string& argument) { return platform::from_utf8_escaped(argument); }

// The system's words for an error code, without the line break the system ends them with.
std::string system_reason(unsigned long code) {
  std::string text = platform::to_utf8(platform::system_error_message(code));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '.'))
    text.pop_back();
  return text;
}

// Whether the item goes into the archive. A name the writer would refuse is reported now,
// before anything is written: as a warning when bad names are skipped, else as the error
// that stops the command. `error` is empty when the item is only left out. `source` is the
// file or folder the item comes from.
bool admit(Plan& plan, Item item, const std::wstring& source, std::string& error) {
  const bool folder = item.path.empty();
  zip::EntryName stored;
  zip::NameFault fault = zip::make_entry_name(item.name, folder, stored);
  std::string why;
  if (fault != zip::NameFault::None)
    why = zip::name_fault_text(fault);
  else if (!plan.names.insert(stored.text).second)
    why = "an earlier entry has its name";
  if (why.empty()) {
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
  if (last == L"." || last == L"..") return L"";
  return last;
}

// Adds the folder's contents below `prefix` (empty, or a name ending in '/').
bool walk(const std::wstring& folder, const std::wstring& prefix, const std::wstring& out,
          Plan& plan, std::string& error) {
  std::vector<platform::FolderEntry> entries;
  if (!platform::list_folder(folder, entries)) {
    error = "cannot list folder '" + utf8(folder) + "'";
    return false;
  }
  for (const platform::FolderEntry& e : entries) {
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
  for (const std::wstring& path : paths) {
    const std::wstring name = last_component(path);
    if (platform::directory_exists(path)) {
      std::wstring prefix = name.empty() ? L"" : name + L"/";
      if (!prefix.empty() && !admit(plan, {prefix, L"", 0}, path, error)) {
        if (!error.empty()) return false;
        continue;
      }
      if (!walk(path, prefix, out, plan, error)) return false;
    } else if (platform::file_exists(path)) {
      if (name.empty()) {
        error = "'" + utf8(path) + "' has no name to store it under";
        return false;
      }
      platform::File file;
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
  // What the format cannot hold is said up front, in words, rather than as a failed entry.
  constexpr std::uint64_t kLargestEntry = 0xFFFFFFFEu;
  if (plan.items.size() > 65535) {
    error = std::to_string(plan.items.size()) + " entries, but a zip archive holds at most 65535";
    return false;
  }
  for (const Item& i : plan.items) {
    if (i.size > kLargestEntry) {
      error = "'" + utf8(i.path) + "' is 4 GiB or larger, more than a zip entry can hold";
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
    if (shown_ >= 0) std::fputc('\n', stderr);
  }
  void advance(std::uint64_t bytes) {
    done_ += bytes;
    int percent = total_ == 0 ? 100 : static_cast<int>(done_ * 100 / total_);
    if (percent > 100) percent = 100;
    if (percent == shown_) return;
    shown_ = percent;
    char bar[41];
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

constexpr std::uint64_t kProgressThreshold = 32ull << 20;

int write_archive(const std::wstring& out, const Plan& plan, const std::string& password,
                  bool store, bool progress_allowed, std::size_t& entries) {
  HZIP hz = CreateZip(out.c_str(), password.empty() ? nullptr : password.c_str());
  if (hz == nullptr) {
    std::fprintf(stderr, "tessel zip: cannot create '%s': %s\n", utf8(out).c_str(),
                 message_of(1).c_str());
    return 1;
  }
  zip::ArchiveWriter* writer = zip::writer_of(hz);
  writer->options().store_all = store;
  std::unique_ptr<Progress> progress;
  if (progress_allowed && platform::stderr_is_terminal() && plan.total >= kProgressThreshold) {
    progress = std::make_unique<Progress>(plan.total);
    writer->options().progress = [&progress](std::uint64_t n) { progress->advance(n); };
  }
  int status = 0;
  for (const Item& item : plan.items) {
    ZRESULT r = item.path.empty() ? ZipAddFolder(hz, item.name.c_str())
                                  : ZipAdd(hz, item.name.c_str(), item.path.c_str());
    if (r != ZR_OK) {
      progress.reset();
      std::fprintf(stderr, "tessel zip: cannot add '%s': %s\n",
                   utf8(item.path.empty() ? item.name : item.path).c_str(),
                   message_of(r).c_str());
      status = 1;
      break;
    }
    ++entries;
  }
  writer->options().progress = nullptr;
  progress.reset();
  ZRESULT r = CloseZipZ(hz);
  if (status == 0 && r != ZR_OK) {
    std::fprintf(stderr, "tessel zip: cannot finish '%s': %s\n", utf8(out).c_str(),
                 message_of(r).c_str());
    status = 1;
  }
  // A half-written archive is worse than none.
  if (status != 0) platform::remove_file(out);
  return status;
}

bool read_password(const std::string& file, std::string& password, std::string& error) {
  const std::wstring path = path_of(file);
  platform::File f;
  if (f.open(path, platform::File::Mode::Read) && f.size() > 65536) {
    error = "'" + file + "' is too large to be a password file";
    return false;
  }
  f.close();
  std::string bytes;
  if (!platform::read_file(path, bytes)) {
    error = "cannot read password file '" + file + "'";
    return false;
  }
  std::size_t end = bytes.find('\n');
  password = bytes.substr(0, end);
  if (!password.empty() && password.back() == '\r') password.pop_back();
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

int run_zip(const Args& args) {
  std::vector<std::string> positional;
  std::string password_file;
  bool store = false;
  bool skip_bad_names = false;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && a == "--store") {
      store = true;
    } else if (!options_done && a == "--skip-bad-names") {
      skip_bad_names = true;
    } else if (!options_done && a == "--password-file") {
      if (i + 1 >= args.size()) return usage_error("zip", "--password-file needs a file");
      password_file = args[++i];
    } else if (!options_done && a.rfind("--password-file=", 0) == 0) {
      password_file = a.substr(16);
    } else if (!options_done && a.size() > 1 && a[0] == '-') {
      return usage_error("zip", "unknown option '" + a + "'");
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() < 2)
    return usage_error("zip", positional.empty() ? "no archive named" : "nothing to pack");

  std::string error;
  std::string password;
  if (!password_file.empty() && !read_password(password_file, password, error)) {
    std::fprintf(stderr, "tessel zip: %s\n", error.c_str());
    return 1;
  }
  const std::wstring out = path_of(positional[0]);
  std::vector<std::wstring> paths;
  for (std::size_t i = 1; i < positional.size(); ++i) paths.push_back(path_of(positional[i]));
  Plan plan;
  plan.skip_bad_names = skip_bad_names;
  if (!plan_paths(paths, out, plan, error)) {
    std::fprintf(stderr, "tessel zip: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& w : plan.warnings) std::fprintf(stderr, "tessel zip: %s\n", w.c_str());
  std::size_t entries = 0;
  int status = write_archive(out, plan, password, store, true, entries);
  std::fill(password.begin(), password.end(), '\0');
  if (status == 0)
    std::printf("wrote %s: %zu entr%s%s\n", positional[0].c_str(), entries,
                entries == 1 ? "y" : "ies",
                password_file.empty() ? "" : ", encrypted");
  return status;
}

int demo_zip(const std::wstring& folder) {
  const std::wstring out = platform::path_join(folder, L"demo-output.zip");
  platform::remove_file(out);
  Plan plan;
  std::string error;
  if (!walk(folder, L"", out, plan, error)) {
    std::printf("   %s\n", error.c_str());
    return 1;
  }
  std::size_t entries = 0;
  if (write_archive(out, plan, "", false, false, entries) != 0) return 1;
  std::printf("   wrote %s: the demo's %zu other outputs, deflated at level 1\n",
              utf8(out).c_str(), entries);
  return 0;
}

}  // namespace
}  // namespace tessel::cli

TESSEL_COMMAND("zip", "zip OUT.zip PATH...      pack files and folders into a zip archive",
               tessel::cli::run_zip, tessel::cli::kUsage);
TESSEL_DEMO_STEP(900, "Zip archive of the demo's outputs", tessel::cli::demo_zip);
