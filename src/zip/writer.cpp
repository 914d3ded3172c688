// Adding entries and ending the archive.
#include "zip/writer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/clock.h"
#include "platform/handle.h"
#include "platform/message.h"
#include "platform/secure_random.h"
#include "zip/compressor.h"
#include "zip/entry_rules.h"
#include "zip/parallel_deflate.h"

namespace tessel::zip {
namespace {

constexpr std::size_t kIoBufferSize = 16384;
constexpr std::size_t kCompressorInputSize = 65536;
// The most a 32-bit size field holds: 0xFFFFFFFF itself means "unknown", or "see ZIP64".
constexpr std::uint64_t kMaxInputSize = 0xFFFFFFFEu;
constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};
// What the local header says of a size not known when it is written.
constexpr std::uint32_t kUnknownSizeField = 0xFFFFFFFFu;
constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};

constexpr std::uint32_t kAttributesUnknown = 0x80000000u;
constexpr std::uint32_t kAttributesFolderEntry = 0x41C00010u;

// The Unix mode in the high half, the MS-DOS attributes in the low half.
//   file 0x20          => 0x81800020     read-only file 0x21 => 0x81000021
//   executable file    => 0x81C00020     folder 0x10         => 0x41800010
std::uint32_t external_attributes(std::uint32_t dos, bool executable) {
  std::uint32_t mode = (dos & platform::kAttributeDirectory) != 0 ? 0x4180 : 0x8180;
  if ((dos & platform::kAttributeReadOnly) != 0) mode &= ~0x0080u;
  if (executable) mode |= 0x0040;
  return mode << 16 | (dos & 0x37);
}

std::uint32_t unix_seconds32(std::int64_t t) { return static_cast<std::uint32_t>(t); }

// Whether an entry of `size` input bytes needs zip64 sizes: decided before its data is written,
// so deflate's worst growth (zlib's bound, plus the pieces' sync flushes) is allowed for.
bool needs_zip64_sizes(std::uint64_t size, bool stored, bool encrypted) {
  std::uint64_t most = stored ? size : size + (size >> 12) + (size >> 14) + (size >> 25) + 64;
  if (encrypted) most += kEncryptionHeaderSize;
  return size > kMaxInputSize || most > kMaxInputSize;
}

}  // namespace

struct ArchiveWriter::Input {
  enum class Kind { Handle, Memory, Folder } kind = Kind::Handle;
  void* handle = nullptr;
  bool owned = false;
  bool open_failed = false;  // a named file that could not be opened
  unsigned long open_error = 0;
  const unsigned char* data = nullptr;
  std::size_t data_size = 0;
  std::size_t data_position = 0;
  std::uint64_t size = kUnknownSize;
  std::uint64_t limit = kMaxInputSize;  // the most bytes the entry's fields can count
  bool checksum = true;                 // false while the pieces' crew computes the CRC
  std::uint32_t attributes = kAttributesUnknown;
  std::uint32_t modified = 0, accessed = 0, created = 0;
  DosDateTime dos;
  bool seekable = false;
  std::uint32_t crc = 0;
  std::uint64_t count = 0;

  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() {
    if (owned) platform::close_handle(handle);
  }

  // Entries with no file behind them carry the time they were made. The MS-DOS fields hold
  // the local wall-clock time, as MS-DOS times do; the "UT" fields hold true seconds since
  // 1970, which is what readers take them for.
  void stamp_now() {
    platform::LocalTime now = platform::local_time();
    dos = dos_date_time(now.year, now.month, now.day, now.hour, now.minute, now.second);
    modified = accessed = created = unix_seconds32(platform::unix_time_now());
  }
};

ArchiveWriter::ArchiveWriter() = default;
ArchiveWriter::~ArchiveWriter() {
  // The password copy does not outlive the writer in freed memory.
  std::fill(password_.begin(), password_.end(), '\0');
}

std::unique_ptr<ArchiveWriter> ArchiveWriter::make(const char* password, ZRESULT& result) {
  std::unique_ptr<ArchiveWriter> w(new (std::nothrow) ArchiveWriter);
  if (w != nullptr) w->io_buffer_.reset(new (std::nothrow) unsigned char[kIoBufferSize]);
  if (w == nullptr || w->io_buffer_ == nullptr) {
    result = ZR_NOALLOC;
    return nullptr;
  }
  if (password != nullptr) w->password_ = password;
  result = ZR_OK;
  return w;
}

std::unique_ptr<ArchiveWriter> ArchiveWriter::in_memory(void* buffer, unsigned size,
                                                        const char* password, ZRESULT& result) {
  auto w = make(password, result);
  if (w != nullptr) result = w->output_.open_memory(buffer, size);
  return result == ZR_OK ? std::move(w) : nullptr;
}

std::unique_ptr<ArchiveWriter> ArchiveWriter::to_file(const wchar_t* file_name,
                                                      const char* password, ZRESULT& result,
                                                      unsigned long& system_error) {
  system_error = 0;
  if (file_name == nullptr || *file_name == 0) {
    result = ZR_ARGS;
    return nullptr;
  }
  auto w = make(password, result);
  if (w == nullptr) return nullptr;
  void* handle = platform::create_file_for_writing(file_name);
  if (!platform::is_usable_handle(handle)) {
    system_error = platform::last_error();
    result = ZR_NOFILE;
    return nullptr;
  }
  result = w->output_.open_handle(handle, true);
  return result == ZR_OK ? std::move(w) : nullptr;
}

std::unique_ptr<ArchiveWriter> ArchiveWriter::to_handle(void* handle, const char* password,
                                                        ZRESULT& result) {
  if (!platform::is_usable_handle(handle)) {
    result = ZR_ARGS;
    return nullptr;
  }
  auto w = make(password, result);
  if (w != nullptr) result = w->output_.open_handle(handle, false);
  return result == ZR_OK ? std::move(w) : nullptr;
}

ZRESULT ArchiveWriter::add_file(const wchar_t* zip_name, const wchar_t* file_name) {
  Input input;
  input.kind = Input::Kind::Handle;
  if (file_name != nullptr && *file_name != 0) {
    input.handle = platform::open_file_for_reading(file_name);
    input.owned = platform::is_usable_handle(input.handle);
    input.open_failed = !input.owned;
    if (input.open_failed) input.open_error = platform::last_error();
  }
  return add(zip_name, input);
}

ZRESULT ArchiveWriter::add_memory(const wchar_t* zip_name, const void* buffer, unsigned size) {
  Input input;
  input.kind = Input::Kind::Memory;
  input.data = static_cast<const unsigned char*>(buffer);
  input.data_size = size;
  return add(zip_name, input);
}

ZRESULT ArchiveWriter::add_handle(const wchar_t* zip_name, void* handle, const unsigned* size) {
  Input input;
  input.kind = Input::Kind::Handle;
  input.handle = handle;
  if (size != nullptr && *size != kUnknownSizeField) input.size = *size;
  return add(zip_name, input);
}

ZRESULT ArchiveWriter::add_folder(const wchar_t* zip_name) {
  Input input;
  input.kind = Input::Kind::Folder;
  return add(zip_name, input);
}

ZRESULT ArchiveWriter::write_failure(ZRESULT code) {
  system_error_ = output_.system_error();
  ZRESULT sticky = output_.sticky_error();
  return sticky != ZR_OK ? sticky : code;
}

ZRESULT ArchiveWriter::system_failure(ZRESULT code) {
  system_error_ = platform::last_error();
  return code;
}

ZRESULT ArchiveWriter::prepare_handle(Input& input) {
  std::uint64_t position = 0;
  input.seekable = platform::handle_position(input.handle, position);
  if (!input.seekable) {
    // The size given with the handle, if any; kUnknownSize otherwise.
    input.attributes = kAttributesUnknown;
    input.stamp_now();
    return ZR_OK;
  }
  platform::HandleInfo info;
  if (!platform::handle_info(input.handle, info)) return system_failure(ZR_NOFILE);
  // Reading the archive into itself would never reach the end of it. (Windows refuses to open
  // it anyway: the writer holds it without sharing.)
  if (output_.is_same_file(info)) return ZR_NOFILE;
  input.size = info.size;
  input.modified = unix_seconds32(info.modified);
  input.accessed = unix_seconds32(info.accessed);
  input.created = unix_seconds32(info.created);
  input.dos = dos_date_time_utc(info.modified);
  void* handle = input.handle;
  bool executable = is_executable(info.size, [handle](std::uint64_t at, void* buffer,
                                                      std::size_t size) -> std::int64_t {
    if (!platform::seek_handle(handle, at)) return -1;
    std::size_t done = 0;
    while (done < size) {
      std::int64_t n = platform::read_handle(handle, static_cast<char*>(buffer) + done,
                                             size - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
  });
  input.attributes = external_attributes(info.attributes, executable);
  if (!platform::seek_handle(input.handle, 0)) return system_failure(ZR_READ);
  return ZR_OK;
}

std::int64_t ArchiveWriter::read(Input& input, unsigned char* scratch, std::size_t max,
                                 const unsigned char*& data, ZRESULT& error) {
  std::int64_t n = 0;
  if (input.kind == Input::Kind::Memory) {
    n = static_cast<std::int64_t>(std::min(max, input.data_size - input.data_position));
    data = input.data + input.data_position;
    input.data_position += static_cast<std::size_t>(n);
  } else if (input.kind == Input::Kind::Handle) {
    n = platform::read_handle(input.handle, scratch, max);
    data = scratch;
    // A failed read is not the end of the input: the entry would be cut short unnoticed.
    if (n < 0) {
      error = system_failure(ZR_READ);
      return -1;
    }
  }
  if (n == 0) return 0;
  // Past what the entry's fields were chosen to hold (an input of unknown size, or one that
  // grew while it was read).
  if (input.count + static_cast<std::uint64_t>(n) > input.limit) {
    error = ZR_ARGS;
    return -1;
  }
  if (input.checksum)
    input.crc = static_cast<std::uint32_t>(crc32(input.crc, data, static_cast<uInt>(n)));
  input.count += static_cast<std::uint64_t>(n);
  if (options_.progress) options_.progress(static_cast<std::uint64_t>(n));
  return n;
}

ZRESULT ArchiveWriter::write_data(const unsigned char* data, std::size_t size, bool encrypt,
                                  std::uint64_t& compressed) {
  if (compressed + size > entry_limit_) return ZR_ARGS;
  if (encrypt) {
    // Encrypted in the I/O buffer, never in the caller's memory.
    unsigned char* io = io_buffer_.get();
    while (size > 0) {
      std::size_t piece = std::min(size, kIoBufferSize);
      if (io != data) std::memcpy(io, data, piece);
      cipher_.encrypt(io, piece);
      ZRESULT r = output_.write(io, piece);
      if (r != ZR_OK) return write_failure(r);
      compressed += piece;
      data += piece;
      size -= piece;
    }
    return ZR_OK;
  }
  ZRESULT r = output_.write(data, size);
  if (r != ZR_OK) return write_failure(r);
  compressed += size;
  return ZR_OK;
}

ZRESULT ArchiveWriter::store(Input& input, bool encrypt, std::uint64_t& compressed) {
  for (;;) {
    const unsigned char* data = nullptr;
    ZRESULT error = ZR_OK;
    std::int64_t n = read(input, io_buffer_.get(), kIoBufferSize, data, error);
    if (n < 0) return error;
    if (n == 0) return ZR_OK;
    ZRESULT r = write_data(data, static_cast<std::size_t>(n), encrypt, compressed);
    if (r != ZR_OK) return r;
  }
}

ZRESULT ArchiveWriter::deflate_in_pieces(Input& input, bool encrypt, std::uint64_t& compressed,
                                         bool& started) {
  input.checksum = false;
  std::uint32_t crc = 0;
  ZRESULT r = parallel_deflate(
      options_.threads,
      [&](unsigned char* scratch, std::size_t max, const unsigned char*& data,
          ZRESULT& error) { return read(input, scratch, max, data, error); },
      [&](const unsigned char* data, std::size_t size) {
        return write_data(data, size, encrypt, compressed);
      },
      crc, started);
  input.checksum = true;
  input.crc = crc;
  return r;
}

ZRESULT ArchiveWriter::deflate(Input& input, bool encrypt, std::uint64_t& compressed) {
  if (options_.threads > 1 && input.size != kUnknownSize && input.size >= kParallelEntrySize) {
    bool started = false;
    ZRESULT r = deflate_in_pieces(input, encrypt, compressed, started);
    // Without threads or their memory, one stream on this thread serves as well.
    if (r != ZR_NOALLOC || started) return r;
    input.crc = 0;
  }
  if (compressor_ == nullptr) compressor_.reset(new (std::nothrow) Compressor);
  // Memory inputs go to the compressor where they are; only handles need a buffer.
  const bool buffered = input.kind != Input::Kind::Memory;
  if (buffered && input_buffer_ == nullptr)
    input_buffer_.reset(new (std::nothrow) unsigned char[kCompressorInputSize]);
  if (compressor_ == nullptr || (buffered && input_buffer_ == nullptr) || !compressor_->start())
    return ZR_NOALLOC;

  z_stream& z = compressor_->stream();
  unsigned char* io = io_buffer_.get();
  z.next_out = io;
  z.avail_out = kIoBufferSize;
  int flush = Z_NO_FLUSH;
  for (;;) {
    if (z.avail_in == 0 && flush == Z_NO_FLUSH) {
      const unsigned char* data = nullptr;
      ZRESULT error = ZR_OK;
      std::int64_t n = read(input, input_buffer_.get(), kCompressorInputSize, data, error);
      if (n < 0) return error;
      if (n == 0) flush = Z_FINISH;
      z.next_in = const_cast<unsigned char*>(data);
      z.avail_in = static_cast<uInt>(n);
    }
    int rc = ::deflate(&z, flush);
    if (rc == Z_STREAM_ERROR) return ZR_FLATE;
    if (z.avail_out == 0 || rc == Z_STREAM_END) {
      std::size_t have = kIoBufferSize - z.avail_out;
      ZRESULT r = write_data(io, have, encrypt, compressed);
      if (r != ZR_OK) return r;
      z.next_out = io;
      z.avail_out = kIoBufferSize;
    }
    if (rc == Z_STREAM_END) return ZR_OK;
  }
}

ZRESULT ArchiveWriter::add(const wchar_t* zip_name, Input& input) {
  system_error_ = 0;
  if (output_.sticky_error() != ZR_OK) return ZR_FAILED;
  if (ended_) return ZR_ENDED;
  if (zip_name == nullptr) return ZR_ARGS;
  const bool folder = input.kind == Input::Kind::Folder;
  // Names that would write outside the folder an archive is extracted into, that the code
  // page cannot hold, or that an entry already has (readers would pick one of the two) are
  // refused before anything of the entry is written.
  EntryName name;
  if (make_entry_name(zip_name, folder, name) != NameFault::None) return ZR_ARGS;
  if (names_.count(name.bytes) != 0) return ZR_ARGS;

  const bool stored = folder || options_.store_all || stored_by_name(name.text);

  switch (input.kind) {
    case Input::Kind::Handle: {
      if (input.open_failed) {
        system_error_ = input.open_error;
        return ZR_NOFILE;
      }
      if (!platform::is_usable_handle(input.handle)) return ZR_ARGS;
      ZRESULT r = prepare_handle(input);
      if (r != ZR_OK) return r;
      break;
    }
    case Input::Kind::Memory:
      if (input.data == nullptr || input.data_size == 0) return ZR_ARGS;
      input.size = input.data_size;
      input.attributes = kAttributesUnknown;
      input.stamp_now();
      break;
    case Input::Kind::Folder:
      input.size = 0;
      input.attributes = kAttributesFolderEntry;
      input.stamp_now();
      break;
  }

  std::string& ansi_name = name.bytes;
  const bool encrypt = !password_.empty() && !folder;
  const bool size_known = input.size != kUnknownSize;
  Entry entry;
  EntryHeader& h = entry.header;
  // Sizes that may pass 32 bits go to zip64 fields; an input of unknown size cannot have them
  // (its local header is written before anything is known) and stays below 4 GiB.
  h.zip64_sizes = size_known && needs_zip64_sizes(input.size, stored, encrypt);
  input.limit = h.zip64_sizes ? kNoLimit : kMaxInputSize;
  entry_limit_ = h.zip64_sizes ? kNoLimit : kMaxInputSize;
  h.flags = static_cast<std::uint16_t>(kFlagDataDescriptor | (encrypt ? kFlagEncrypted : 0) |
                                       (name.utf8 ? kFlagUtf8Name : 0));
  h.method = stored ? kMethodStored : kMethodDeflated;
  h.dos_time = input.dos.time;
  h.dos_date = input.dos.date;
  h.crc = 0;
  h.compressed_size =
      stored && size_known ? input.size + (encrypt ? kEncryptionHeaderSize : 0) : 0;
  h.uncompressed_size = size_known ? input.size : kUnknownSizeField;
  h.external_attributes = input.attributes;
  h.offset = output_.position();
  h.modified = input.modified;
  h.accessed = input.accessed;
  h.created = input.created;
  const std::uint64_t header_position = output_.bytes_written();
  const std::uint64_t promised_size = h.compressed_size;

  // The encryption header's random bytes come from the system's generator: predictable ones
  // would hand an attacker most of the known plain text that breaks this cipher.
  unsigned char encryption_header[kEncryptionHeaderSize] = {};
  if (encrypt) {
    if (!platform::secure_random(encryption_header, kEncryptionHeaderSize - 1))
      return ZR_NOTINITED;
    // The check byte: with a data descriptor, readers compare it with the time's high byte.
    encryption_header[kEncryptionHeaderSize - 1] = static_cast<unsigned char>(h.dos_time >> 8);
  }

  std::string record = local_record(h, ansi_name);
  ZRESULT r = output_.write(record.data(), record.size());
  if (r != ZR_OK) return write_failure(r);

  std::uint64_t compressed = 0;
  if (encrypt) {
    cipher_.start(password_);
    cipher_.encrypt(encryption_header, kEncryptionHeaderSize);
    r = output_.write(encryption_header, kEncryptionHeaderSize);
    if (r != ZR_OK) return write_failure(r);
    compressed += kEncryptionHeaderSize;
  }

  if (!folder) {
    r = stored ? store(input, encrypt, compressed) : deflate(input, encrypt, compressed);
    if (output_.sticky_error() != ZR_OK) return output_.sticky_error();
    if (r != ZR_OK) return r;
    if (!stored) h.flags |= kFlagFastDeflate;
  }
  // Within 32 bits unless the sizes have zip64 fields: reading and writing check the limit.
  h.compressed_size = compressed;
  h.uncompressed_size = input.count;
  h.crc = input.crc;

  if (!output_.seekable() || encrypt) {
    if (stored && h.compressed_size != promised_size) return ZR_NOCHANGE;
    std::string descriptor = data_descriptor(h);
    r = output_.write(descriptor.data(), descriptor.size());
    if (r != ZR_OK) return write_failure(r);
    h.flags = static_cast<std::uint16_t>(h.flags & ~kFlagFastDeflate);
  } else {
    h.flags = static_cast<std::uint16_t>(h.flags & ~kFlagDataDescriptor);
    // The zip64 sizes follow the name: the whole record then, at the same length.
    std::string header = h.zip64_sizes ? local_record(h, ansi_name) : local_header(h, ansi_name);
    r = output_.rewrite(header_position, header.data(), header.size());
    if (r != ZR_OK) return write_failure(r);
  }

  names_.insert(ansi_name);
  entry.name = std::move(ansi_name);
  entries_.push_back(std::move(entry));
  return ZR_OK;
}

ZRESULT ArchiveWriter::end() {
  system_error_ = 0;
  if (ended_) return end_result_;
  ended_ = true;
  // A lost place in the output would put the directory where no reader looks for it.
  if (output_.sticky_error() == ZR_SEEK) {
    system_error_ = output_.system_error();
    entries_.clear();
    end_result_ = ZR_SEEK;
    return end_result_;
  }
  ZRESULT result = ZR_OK;
  const std::uint64_t directory_start = output_.bytes_written();
  const std::uint64_t directory_offset = output_.position();
  const std::uint64_t count = entries_.size();
  for (const Entry& e : entries_) {
    std::string record = central_record(e.header, e.name);
    ZRESULT r = output_.write(record.data(), record.size());
    if (r != ZR_OK) {
      result = write_failure(r);
      break;
    }
  }
  entries_.clear();
  entries_.shrink_to_fit();
  names_.clear();
  if (result == ZR_OK) {
    std::string record =
        end_record(count, output_.bytes_written() - directory_start, directory_offset);
    ZRESULT r = output_.write(record.data(), record.size());
    if (r != ZR_OK) result = write_failure(r);
  }
  end_result_ = result;
  return result;
}

}  // namespace tessel::zip
