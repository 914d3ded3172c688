// tessel storage: lists the elements of a compound file (.xls, .doc, .msg ...) and copies a
// stream's bytes to standard output, through the same structured-storage calls the workbook
// uses.
#include <cstdio>
#include <string>

#include "command.h"
#include "input_file.h"
#include "options.h"
#include "platform/fs.h"
#include "platform/handle.h"
#include "platform/console.h"
#include "platform/storage.h"
#include "platform/text.h"

namespace tessel::cli {
namespace {

using OleString = std::basic_string<OLECHAR>;

constexpr const char* kUsage =
    "tessel storage list FILE        list every storage and stream with its size\n"
    "       tessel storage cat FILE PATH    write the stream PATH (\"Dir/Stream\") to standard output\n"
    "  FILE may be '-' for standard input. The file is opened for reading only, shared with\n"
    "  other readers.";

// Goes through UTF-16 so that each OLECHAR receives one code unit, whatever the width of wchar_t
// on the platform.
OleString ole_text(const std::string& utf8) {
  const std::u16string units = platform::to_utf16(platform::from_utf8(utf8));
  return OleString(units.begin(), units.end());
}

// Reads up to the terminating zero, so text must be non-null and terminated.
std::string utf8_text(const OLECHAR* text) {
  std::u16string units;
  for (const OLECHAR* p = text; *p != 0; ++p) units.push_back(static_cast<char16_t>(*p));
  return platform::to_utf8(platform::from_utf16(units));
}

// Shows control characters in names ("\x05SummaryInformation") as \xNN.
std::string printable(const std::string& name) {
  std::string out;
  // The loop variable has to be unsigned: the bytes of a multi-byte UTF-8 character are 0x80 and
  // above, and as negative chars they would pass the test for control characters.
  for (unsigned char c : name) {
    if (c < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int fail(const std::string& what, HRESULT hr) {
  std::fprintf(stderr, "tessel storage: %s: %s\n", what.c_str(), storage_failure(hr).c_str());
  return 1;
}

// The root allows other readers but no writers. Elements inside it need the exclusive flag,
// because structured storage accepts no other sharing mode for nested storages and streams.
constexpr DWORD kRead = STGM_READ | STGM_SHARE_DENY_WRITE;
constexpr DWORD kElement = STGM_READ | STGM_SHARE_EXCLUSIVE;

// Prints one storage and calls itself for each nested one. prefix is empty at the root and
// otherwise ends in '/', so "Dir/" and "Stream" join to "Dir/Stream".
int list(IStorage* storage, const std::string& prefix) {
  IEnumSTATSTG* elements = nullptr;
  HRESULT hr = storage->EnumElements(0, nullptr, 0, &elements);
  if (FAILED(hr)) return fail(prefix.empty() ? "listing" : prefix, hr);
  int status = 0;
  STATSTG st{};
  ULONG fetched = 0;
  while (elements->Next(1, &st, &fetched) == S_OK && fetched == 1) {
    // The caller owns pwcsName and must free it. The name is copied first because OpenStorage
    // still needs it below, without the prefix and with its control characters intact.
    const OleString name(st.pwcsName);
    const std::string path = prefix + utf8_text(st.pwcsName);
    CoTaskMemFree(st.pwcsName);
    if (st.type == STGTY_STREAM) {
      std::printf("%12llu  %s\n", static_cast<unsigned long long>(st.cbSize.QuadPart), printable(path).c_str());
      continue;
    }
    std::printf("%12s  %s/\n", "", printable(path).c_str());
    IStorage* sub = nullptr;
    hr = storage->OpenStorage(name.c_str(), nullptr, kElement, nullptr, 0, &sub);
    if (FAILED(hr)) {
      // A storage that cannot be opened is reported and passed over; its siblings are still
      // listed, and the command ends with status 1.
      status = fail(path, hr);
      continue;
    }
    // Or-ing keeps a failure from an earlier sibling, which plain assignment would overwrite with
    // 0.
    status |= list(sub, path + "/");
    sub->Release();
  }
  elements->Release();
  return status;
}

int cat(IStorage* root, const std::string& path) {
  IStorage* at = root;
  // The code below releases whatever at points to, and run_storage releases root itself, so at
  // needs a reference of its own.
  at->AddRef();
  std::string rest = path;
  // Each turn opens the part before the first slash and cuts it off. "A/B/C" opens storages A and
  // B and leaves "C" as the stream's name; a path without a slash skips the loop.
  for (std::size_t slash; (slash = rest.find('/')) != std::string::npos; rest.erase(0, slash + 1)) {
    IStorage* sub = nullptr;
    HRESULT hr = at->OpenStorage(ole_text(rest.substr(0, slash)).c_str(), nullptr, kElement, nullptr, 0, &sub);
    at->Release();
    if (FAILED(hr)) return fail(path, hr);
    at = sub;
  }
  IStream* stream = nullptr;
  HRESULT hr = at->OpenStream(ole_text(rest).c_str(), nullptr, kElement, 0, &stream);
  at->Release();
  if (FAILED(hr)) return fail(path, hr);
  platform::set_binary_stdio();
  // The stream's bytes go straight to the handle, past stdio's buffer, so anything buffered has to
  // leave first to keep the order.
  std::fflush(stdout);
  char buffer[1 << 16];
  ULONG got = 0;
  int status = 0;
  // A successful read of zero bytes marks the end of the stream. A short write counts as a
  // failure.
  while (SUCCEEDED(hr = stream->Read(buffer, sizeof buffer, &got)) && got > 0)
    if (platform::write_handle(platform::standard_output_handle(), buffer, got) != got) {
      std::fprintf(stderr, "tessel storage: cannot write to standard output: %s\n",
                   platform::last_error_text().c_str());
      status = 1;
      break;
    }
  // After a failed write hr still holds the success of the last Read, so only a failed read is
  // reported here.
  if (FAILED(hr)) status = fail(path, hr);
  stream->Release();
  return status;
}

int run_storage(const Args& given) {
  Parsed parsed;
  std::string error;
  if (!parse_options(given, {}, parsed, error)) return usage_error("storage", error);
  const Args& args = parsed.arguments;
  if (args.empty()) return usage_error("storage", "missing action (list or cat)");
  const std::string& action = args[0];
  // list needs two arguments and cat three, the action included; the final true turns any other
  // action into an error, and the message is then chosen by the same names.
  if (action == "list" ? args.size() != 2 : action == "cat" ? args.size() != 3 : true)
    return usage_error("storage", action == "list" || action == "cat" ? "wrong number of arguments"
                                                                       : "unknown action '" + action + "'");
  NamedInput input;
  if (!input.open(args[1], error)) {
    std::fprintf(stderr, "tessel storage: %s\n", error.c_str());
    return 1;
  }
  const std::string shown = args[1] == "-" ? "standard input" : "'" + args[1] + "'";
  {
    // Looks at up to 8 leading bytes, so that another kind of file gets a clearer message than the
    // storage call's error. The block ends file's lifetime before the path is opened again.
    std::string head;
    platform::File file;
    char buffer[8];
    // When the file cannot be opened or read, n is negative and the check is skipped;
    // StgOpenStorage then meets the problem and its error is shown.
    std::int64_t n = file.open(input.path(), platform::File::Mode::Read) ? file.read(buffer, 8) : -1;
    if (n >= 0) head.assign(buffer, static_cast<std::size_t>(n));
    if (n >= 0 && !has_compound_signature(head)) {
      std::fprintf(stderr, "tessel storage: %s %s\n", shown.c_str(), not_a_compound_file(head).c_str());
      return 1;
    }
  }
  IStorage* root = nullptr;
  const std::u16string units = platform::to_utf16(input.path());
  HRESULT hr = StgOpenStorage(OleString(units.begin(), units.end()).c_str(), nullptr, kRead,
                              nullptr, 0, &root);
  if (FAILED(hr)) return fail(shown, hr);
  int status = action == "list" ? list(root, "") : cat(root, args[2]);
  root->Release();
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "tessel storage: cannot write to standard output\n");
    status = 1;
  }
  return status;
}

}  // namespace
}  // namespace tessel::cli

TESSEL_COMMAND("storage", "storage list|cat FILE ...  show the streams of a compound file (.xls)",
               tessel::cli::run_storage, tessel::cli::kUsage);
