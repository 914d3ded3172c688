// Helpers for the stream filer's tests: a releasing pointer, memory streams holding given
// bytes, a stream that fails part-way, hex fixtures and OLE strings.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <tessel/filer.h>

#include "host/stream_filer.h"

namespace filer_test {

using OleString = std::basic_string<OLECHAR>;
using Bytes = std::string;

template <class T>
class Ref {
public:
  Ref() = default;
  explicit Ref(T* p) : p_(p) {}
  ~Ref() { reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T** out() {
    reset();
    return &p_;
  }
  void** void_out() { return reinterpret_cast<void**>(out()); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  void reset() {
    if (p_ != nullptr) std::exchange(p_, nullptr)->Release();
  }

private:
  T* p_ = nullptr;
};

// "04 00 00 00 41 00" -> bytes.
Bytes hex(std::string_view text);
std::string to_hex(const Bytes& bytes);

// A memory stream holding `bytes`, positioned at `position`.
IStream* stream_with(const Bytes& bytes, std::uint64_t position = 0);
Bytes contents(IStream* stream);
std::uint64_t position_of(IStream* stream);
ULONG references(IUnknown* object);  // the count after an AddRef/Release pair

// A filer, attached to `stream` when it is not null.
IQvFiler* make_filer(IStream* stream = nullptr);

OleString ole(std::string_view ascii);
OleString text_of(BSTR s);

// An IStream over fixed bytes whose reads fail (E_FAIL, nothing read) once `fail_after`
// bytes have been read, and that counts its Read calls. A write that would take the stream
// past `write_room` bytes fails and writes nothing (STG_E_MEDIUMFULL). Seeks as a memory stream.
IStream* failing_stream(const Bytes& bytes, std::size_t fail_after, int* read_calls = nullptr,
                        std::size_t write_room = SIZE_MAX);

}  // namespace filer_test
