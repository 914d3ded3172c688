// tessel filer: prints the values that a stream filer saved, read back through a filer from a
// plain file or from a stream of a compound file; and the demo step that saves a few values
// into a compound file and reads them again.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <tessel/filer.h>

#include "command.h"
#include "demo.h"
#include "host/stream_filer.h"
#include "platform/fs.h"
#include "platform/storage.h"
#include "platform/text.h"

namespace tessel::cli {
namespace {

// Loads typed values from a stream through a filer and prints each with its offset. run_filer
// takes the stream from a compound file through CompoundStream, or from a memory copy made by
// open_plain_file, and passes it to read_values. demo_filer writes a compound file, lets go of it,
// then reads it back through the same CompoundStream and read_values. The item list alone says how
// the bytes are taken, so it must name the values in the order they were saved.
constexpr const char* kUsage =
    "tessel filer read FILE [--stream NAME] TYPES\n"
    "  Loads the values listed in TYPES, in order, and prints each with its offset.\n"
    "  TYPES is a comma-separated list of long, int, double, size_t, string and buffer:N\n"
    "  (N raw bytes, printed in hex). FILE holds the filer's bytes, or with --stream it is a\n"
    "  compound file and NAME (\"Storage/Stream\") the stream that holds them.\n"
    "  Exit status 1 when the data ends early or holds no valid string where one is asked for.";

using OleString = std::basic_string<OLECHAR>;

OleString ole_text(const std::string& utf8) {
  const std::u16string units = platform::to_utf16(platform::from_utf8(utf8));
  return OleString(units.begin(), units.end());
}

// A BSTR's units as UTF-8, with quotes, backslashes and control characters escaped.
std::string quoted(BSTR text) {
  // SysStringLen comes from the BSTR's own length, so embedded zeros are kept and escaped below; a
  // null BSTR counts as length 0.
  std::u16string units(text, text + SysStringLen(text));
  const std::string utf8 = platform::to_utf8(platform::from_utf16(units));
  std::string out = "\"";
  // Bytes from 0x80 up belong to multi-byte UTF-8 characters and pass through unchanged; taken as
  // signed they would compare below 0x20 and be escaped. A tab becomes \x09.
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  // SysStringLen rounds down, so 5 bytes give 2 units above; the note tells of the byte the quoted
  // text cannot show.
  if (SysStringByteLen(text) % 2 != 0) out += "\" (and an odd last byte)";
  else out += '"';
  return out;
}

struct Item {
  std::string kind;
  unsigned long count = 0;  // buffer:N
};

// "long,double,buffer:16" -> items; false (with a message) on an unknown name.
bool parse_types(const std::string& text, std::vector<Item>& out, std::string& error) {
  // The test is <=, so the piece after a last comma is looked at too: "long," yields an empty
  // name, refused as an unknown type, and so does an empty text. After the last piece comma equals
  // the size, and start becomes size + 1, which ends the loop.
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string name = text.substr(start, comma - start);
    Item item;
    if (name == "long" || name == "int" || name == "double" || name == "size_t" ||
        name == "string") {
      item.kind = name;
    } else if (name.rfind("buffer:", 0) == 0 && name.size() > 7 &&
               name.find_first_not_of("0123456789", 7) == std::string::npos &&
               name.size() <= 16) {
      item.kind = "buffer";
      item.count = std::strtoul(name.c_str() + 7, nullptr, 10);
      if (item.count == 0 || item.count > (1ul << 30)) {
        error = "buffer sizes go from 1 to 1073741824 bytes: '" + name + "'";
        return false;
      }
    } else {
      error = "unknown type '" + name + "' (long, int, double, size_t, string, buffer:N)";
      return false;
    }
    out.push_back(item);
    start = comma + 1;
  }
  return !out.empty();
}

std::uint64_t tell(IStream* s) {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  ULARGE_INTEGER at{};
  s->Seek(zero, STREAM_SEEK_CUR, &at);
  return at.QuadPart;
}

std::uint64_t size_of(IStream* s) {
  // STATFLAG_NONAME keeps Stat from allocating a name that would have to be freed here. A failed
  // Stat gives 0, and read_values then finds too little data for its first item.
  STATSTG st{};
  if (FAILED(s->Stat(&st, STATFLAG_NONAME))) return 0;
  return st.cbSize.QuadPart;
}

// Why LoadString found no string at the current position (the stream is left there).
std::string string_problem(IStream* s, std::uint64_t left) {
  if (left < 4) return "a string needs a 4-byte length, " + std::to_string(left) + " bytes remain";
  unsigned char prefix[4] = {};
  ULONG got = 0;
  const std::uint64_t at = tell(s);
  s->Read(prefix, 4, &got);
  LARGE_INTEGER back;
  back.QuadPart = static_cast<LONGLONG>(at);
  s->Seek(back, STREAM_SEEK_SET, nullptr);
  // The prefix is little-endian: 28 00 00 00 is 40. The top byte is widened to unsigned first,
  // because 0x80 or more shifted by 24 does not fit a signed int.
  const std::uint32_t length = prefix[0] | (prefix[1] << 8) | (prefix[2] << 16) |
                               (static_cast<std::uint32_t>(prefix[3]) << 24);
  if (length == 1 || length > 0x100000)
    return "the length " + std::to_string(length) + " is not a string's (2 to 1048576)";
  if (length > left - 4)
    return "the string's length says " + std::to_string(length) + " bytes, " +
           std::to_string(left - 4) + " remain";
  return "the string does not end with a zero unit";
}

// Reads from the stream's current position and returns the exit status: 0, or 1 at the first item
// that cannot be had, with the earlier ones already printed. The stream is borrowed; its owner
// releases it afterwards.
int read_values(IStream* stream, const std::vector<Item>& items) {
  IQvFiler* filer = nullptr;
  if (FAILED(CreateStreamFiler(nullptr, IID_IQvFiler, reinterpret_cast<void**>(&filer)))) {
    std::fprintf(stderr, "tessel filer: cannot create a filer\n");
    return 1;
  }
  filer->Attach(reinterpret_cast<LONG_PTR>(stream));
  const std::uint64_t total = size_of(stream);
  int status = 0;
  for (const Item& item : items) {
    const std::uint64_t at = tell(stream);
    const std::uint64_t left = at < total ? total - at : 0;
    // Bytes that must remain before a load is tried. A size_t takes 4 whatever the width of
    // ULONG_PTR, and for a string 4 covers just the length prefix; the rest is judged after
    // LoadString. For long,double,string the offsets are 0, 4 and 12.
    const std::uint64_t need = item.kind == "double" ? 8 : item.kind == "buffer" ? item.count
                              : item.kind == "string" ? 4 : 4;
    if (left < need) {
      std::fprintf(stderr, "tessel filer: the data ends at byte %llu: %s needs %llu bytes, %llu remain\n",
                   static_cast<unsigned long long>(at), item.kind.c_str(),
                   static_cast<unsigned long long>(need), static_cast<unsigned long long>(left));
      status = 1;
      break;
    }
    const auto offset = static_cast<unsigned long long>(at);
    if (item.kind == "long") {
      LONG v = 0;
      filer->LoadLong(&v);
      std::printf("%10llu  long     %ld\n", offset, static_cast<long>(v));
    } else if (item.kind == "int") {
      int v = 0;
      filer->LoadInt(&v);
      std::printf("%10llu  int      %d\n", offset, v);
    } else if (item.kind == "double") {
      double v = 0;
      filer->LoadDouble(&v);
      std::printf("%10llu  double   %.17g\n", offset, v);
    } else if (item.kind == "size_t") {
      ULONG_PTR v = 0;
      filer->LoadSIZE_T(&v);
      std::printf("%10llu  size_t   %llu\n", offset, static_cast<unsigned long long>(v));
    } else if (item.kind == "buffer") {
      std::vector<unsigned char> bytes(item.count);
      // LoadBuffer takes the address of a variable holding the buffer's address, whereas
      // SaveBuffer in demo_filer takes the address itself. The vector must have its full size
      // before the call.
      LONG_PTR address = reinterpret_cast<LONG_PTR>(bytes.data());
      filer->LoadBuffer(&address, static_cast<ULONG>(bytes.size()));
      std::printf("%10llu  buffer   ", offset);
      for (std::size_t i = 0; i < bytes.size(); ++i) std::printf(i == 0 ? "%02X" : " %02X", bytes[i]);
      std::printf("\n");
    } else {
      // A null result has two meanings, told apart by the position: four bytes on, a length was
      // read and stood for a null string; anywhere else the load failed, and string_problem reads
      // the prefix again to say why.
      BSTR text = nullptr;
      filer->LoadString(&text);
      if (text != nullptr) {
        std::printf("%10llu  string   %s\n", offset, quoted(text).c_str());
        SysFreeString(text);
      } else if (tell(stream) == at + 4) {
        std::printf("%10llu  string   (null)\n", offset);
      } else {
        // Brings out the values printed so far ahead of the error when both streams go to one
        // place.
        std::fflush(stdout);
        std::fprintf(stderr, "tessel filer: no string at byte %llu: %s\n",
                     static_cast<unsigned long long>(at), string_problem(stream, left).c_str());
        status = 1;
        break;
      }
    }
  }
  if (status == 0) {
    const std::uint64_t end = tell(stream);
    if (end < total)
      std::printf("%10llu  (%llu more bytes)\n", static_cast<unsigned long long>(end),
                  static_cast<unsigned long long>(total - end));
  }
  LONG_PTR detached = 0;
  filer->Detach(&detached);
  filer->Release();
  return status;
}

const char* describe(HRESULT hr) {
  switch (hr) {
    case STG_E_FILENOTFOUND: return "not found";
    case STG_E_PATHNOTFOUND: return "not found";
    case STG_E_ACCESSDENIED: return "access denied";
    case STG_E_SHAREVIOLATION: return "in use by another program";
    case STG_E_FILEALREADYEXISTS: return "not a compound file";
    case STG_E_INVALIDHEADER: return "not a compound file";
    default: return "cannot be read";
  }
}

// The stream NAME ("Storage/Stream") of the compound file FILE. The storages that lead to it
// stay open as long as the stream is used: closing them would revert it.
class CompoundStream {
public:
  // Releases in reverse order of opening: the stream, the innermost storage, the root last. After
  // a failed open the vector holds what was opened so far, so partial work is released here too.
  ~CompoundStream() {
    if (stream_ != nullptr) stream_->Release();
    for (auto it = storages_.rbegin(); it != storages_.rend(); ++it) (*it)->Release();
  }
  // The returned pointer is borrowed and must not outlive this object. For "A/B/S" the loop opens
  // A, then B inside A, and leaves "S" for OpenStream; a name without a slash is looked up in the
  // root.
  IStream* open(const std::string& file, const std::string& name) {
    IStorage* root = nullptr;
    HRESULT hr = StgOpenStorage(ole_text(file).c_str(), nullptr,
                                STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &root);
    if (FAILED(hr)) {
      std::fprintf(stderr, "tessel filer: %s: %s\n", file.c_str(), describe(hr));
      return nullptr;
    }
    storages_.push_back(root);
    std::string rest = name;
    for (std::size_t slash; (slash = rest.find('/')) != std::string::npos; rest.erase(0, slash + 1)) {
      IStorage* sub = nullptr;
      // Elements inside a compound file have to be opened with STGM_SHARE_EXCLUSIVE, unlike the
      // root.
      hr = storages_.back()->OpenStorage(ole_text(rest.substr(0, slash)).c_str(), nullptr,
                                         STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &sub);
      if (FAILED(hr)) {
        std::fprintf(stderr, "tessel filer: %s: no storage '%s'\n", file.c_str(),
                     rest.substr(0, slash).c_str());
        return nullptr;
      }
      storages_.push_back(sub);
    }
    hr = storages_.back()->OpenStream(ole_text(rest).c_str(), nullptr,
                                      STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream_);
    if (FAILED(hr)) {
      // The destructor releases a non-null stream_, so a failed call must leave none behind.
      stream_ = nullptr;
      std::fprintf(stderr, "tessel filer: %s: no stream '%s'\n", file.c_str(), name.c_str());
      return nullptr;
    }
    return stream_;
  }

private:
  std::vector<IStorage*> storages_;
  IStream* stream_ = nullptr;
};

// Copies the file into a memory stream, so that read_values needs just the one interface. The
// caller owns the returned reference.
IStream* open_plain_file(const std::string& file) {
  std::string bytes;
  if (!platform::read_file(platform::from_utf8(file), bytes)) {
    std::fprintf(stderr, "tessel filer: %s: cannot be read\n", file.c_str());
    return nullptr;
  }
  // Write counts in a 32-bit ULONG; without this bound the cast below would cut the size.
  if (bytes.size() > 0xFFFFFFFFu) {
    std::fprintf(stderr, "tessel filer: %s: larger than 4 GiB\n", file.c_str());
    return nullptr;
  }
  IStream* stream = nullptr;
  // TRUE ties the memory to the stream: the last Release frees it.
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return nullptr;
  ULONG written = 0;
  if (!bytes.empty() &&
      (FAILED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) ||
       written != bytes.size())) {
    stream->Release();
    std::fprintf(stderr, "tessel filer: out of memory\n");
    return nullptr;
  }
  // Write leaves the position at the end, and read_values starts from the current position.
  LARGE_INTEGER start;
  start.QuadPart = 0;
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  return stream;
}

int run_filer(const Args& args) {
  if (args.empty() || args[0] != "read") return usage_error("filer", "expected 'read'");
  std::string file, stream_name, types;
  bool have_stream = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--stream") {
      if (i + 1 >= args.size()) return usage_error("filer", "--stream needs a NAME");
      stream_name = args[++i];
      have_stream = true;
    } else if (file.empty()) {
      file = args[i];
    } else if (types.empty()) {
      types = args[i];
    } else {
      return usage_error("filer", "too many arguments");
    }
  }
  if (file.empty() || types.empty()) return usage_error("filer", "expected FILE and TYPES");
  if (have_stream && stream_name.empty()) return usage_error("filer", "--stream needs a NAME");
  std::vector<Item> items;
  std::string error;
  if (!parse_types(types, items, error)) return usage_error("filer", error.empty() ? "no TYPES" : error);

  if (have_stream) {
    CompoundStream compound;
    IStream* stream = compound.open(file, stream_name);
    // read_values finishes before compound goes out of scope, so the storages are still open while
    // it reads.
    return stream == nullptr ? 1 : read_values(stream, items);
  }
  IStream* stream = open_plain_file(file);
  if (stream == nullptr) return 1;
  const int status = read_values(stream, items);
  stream->Release();
  return status;
}

// The demo: a compound file with one stream of filer values, then the values read back.
int demo_filer(const std::wstring& folder) {
  const std::wstring path = platform::path_join(folder, L"filer-values.bin");
  const std::string shown = platform::to_utf8(path);
  const std::u16string units = platform::to_utf16(path);
  const OleString ole_path(units.begin(), units.end());
  IStorage* storage = nullptr;
  HRESULT hr = StgCreateDocfile(ole_path.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                0, &storage);
  if (FAILED(hr)) {
    std::printf("   cannot create %s\n", shown.c_str());
    return 1;
  }
  IStream* stream = nullptr;
  hr = storage->CreateStream(ole_text("FilerData").c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                             0, 0, &stream);
  if (FAILED(hr)) {
    storage->Release();
    std::printf("   cannot create the stream FilerData\n");
    return 1;
  }
  IQvFiler* filer = nullptr;
  CreateStreamFiler(nullptr, IID_IQvFiler, reinterpret_cast<void**>(&filer));
  filer->Attach(reinterpret_cast<LONG_PTR>(stream));
  BSTR text = SysAllocString(ole_text("Tessel stream filer").c_str());
  const unsigned char raw[4] = {0xCA, 0xFE, 0xBA, 0xBE};
  filer->SaveLong(2026);
  filer->SaveDouble(3.25);
  filer->SaveString(text);
  // The low 32 bits are kept: 0x23456789 comes back and prints as 591751049.
  filer->SaveSIZE_T(static_cast<ULONG_PTR>(0x123456789ULL));
  filer->SaveBuffer(reinterpret_cast<LONG_PTR>(raw), sizeof raw);
  SysFreeString(text);
  LONG_PTR detached = 0;
  filer->Detach(&detached);
  filer->Release();
  // Inner before outer: the stream is committed, then the storage that holds it. Both are released
  // whatever the result, with saved carrying the outcome past the releases. The exclusive open
  // must end here, because the file is opened again below.
  const bool committed = SUCCEEDED(stream->Commit(0));
  stream->Release();
  const bool saved = committed && SUCCEEDED(storage->Commit(0));
  storage->Release();
  if (!saved) {
    std::printf("   writing %s failed\n", shown.c_str());
    return 1;
  }
  std::printf("   saved long 2026, double 3.25, a string, size_t 0x123456789 (its low 32 bits)\n"
              "   and 4 raw bytes into the stream FilerData of %s; read back:\n", shown.c_str());
  std::fflush(stdout);
  CompoundStream compound;
  IStream* again = compound.open(shown, "FilerData");
  if (again == nullptr) return 1;
  // Same types and order as the saves above. Only the buffer needs a count; its bytes print as CA
  // FE BA BE.
  const int status = read_values(again, {{"long"}, {"double"}, {"string"}, {"size_t"}, {"buffer", 4}});
  std::printf("   (tessel filer read %s --stream FilerData long,double,string,size_t,buffer:4)\n",
              shown.c_str());
  return status;
}

}  // namespace
}  // namespace tessel::cli

TESSEL_COMMAND("filer", "filer read FILE [--stream NAME] TYPES  print the values a stream filer saved",
               tessel::cli::run_filer, tessel::cli::kUsage);
TESSEL_DEMO_STEP(23, "Stream filer", tessel::cli::demo_filer);
