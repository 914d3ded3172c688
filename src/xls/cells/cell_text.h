// The text of a string cell: an immutable block of characters with a reference count, shared
// by every copy of the cell, by all the cells of a loaded sheet that name one shared string and
// by the shared-string table itself; and the loader's way to set cells without a call per cell.
//
// A text is kept in its compact form: an 8-bit text as its bytes, a UTF-16 text as its code
// units (two bytes a character, as the file holds it). Where wchar_t is wider than UTF-16, the
// wchar_t form that GetWString hands out is made on the first call and kept with the block, so
// it stays valid as long as the cell holds the text.
#pragma once

#include <tessel/basic_excel.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>

#include "xls/records/rk.h"

namespace YExcel {

// How a cell's text block holds its characters. The cell keeps the form; the block does not.
enum TextForm : unsigned char {
  kNarrowText,     // 8-bit characters (a STRING cell)
  kUtf16Text,      // UTF-16 code units (a WSTRING cell); as many wchar_t as units
  kUtf16PairText,  // UTF-16 with surrogates, where wchar_t is 32 bits: fewer wchar_t than units
  kWcharText,      // wchar_t as given, where wchar_t is 32 bits and holds what UTF-16 cannot
};

inline constexpr bool kWcharIsUtf16 = sizeof(wchar_t) == sizeof(char16_t);

// One allocation: this header, then `length` code units (char, char16_t or wchar_t, as the
// form says) and a zero. A block of UTF-16 units where wchar_t is 32 bits has one more thing,
// just before the header: the slot for its wchar_t copy. The count is atomic because copies of
// a sheet may be used from different threads; so is the slot, which const getters fill.
struct CellText {
  std::atomic<std::uint32_t> references{1};
  std::uint32_t length : 30 = 0;  // code units, without the terminating zero
  std::uint32_t pooled : 1 = 0;   // made by a TextPool, in one of its pages
  std::uint32_t slotted : 1 = 0;  // a wide copy's slot lies before the header

  // Whether a block of units C has the slot.
  template <class C>
  static constexpr bool kSlotted = std::is_same_v<C, char16_t> && !kWcharIsUtf16;
  static constexpr std::size_t kSlot = sizeof(std::atomic<wchar_t*>);

  template <class C>
  const C* Chars() const {
    return reinterpret_cast<const C*>(this + 1);
  }
  std::string_view Narrow() const { return {Chars<char>(), length}; }
  std::u16string_view Units() const { return {Chars<char16_t>(), length}; }

  // A new block holding the first `length` units of `text`, referenced once. Texts are at
  // most 2^30 units (a cell holds 32,767 characters in the file).
  template <class C>
  static CellText* Make(const C* text, std::size_t length) {
    CellText* block = Allocate<C>(length);
    if (length != 0) std::memcpy(block->Units<C>(), text, length * sizeof(C));
    return block;
  }
  // A new block of `length` units of C, zero-terminated, whose units the caller fills.
  template <class C>
  static CellText* Allocate(std::size_t length) {
    if (length > kMaxLength) throw std::bad_alloc();
    return Init<C>(::operator new(Size<C>(length)), length);
  }
  static constexpr std::size_t kMaxLength = 0x3FFFFFFF;
  // The bytes of a block of `length` units of C (8-byte aligned memory).
  template <class C>
  static std::size_t Size(std::size_t length) {
    static_assert(alignof(CellText) >= alignof(C));
    return (kSlotted<C> ? kSlot : 0) + sizeof(CellText) + (length + 1) * sizeof(C);
  }
  // A block in `memory` (of Size<C>(length) bytes), zero-terminated.
  template <class C>
  static CellText* Init(void* memory, std::size_t length) {
    if constexpr (kSlotted<C>) {
      new (memory) std::atomic<wchar_t*>(nullptr);
      memory = static_cast<char*>(memory) + kSlot;
    }
    auto* block = new (memory) CellText;
    block->length = static_cast<std::uint32_t>(length) & kMaxLength;
    block->slotted = kSlotted<C>;
    block->Units<C>()[length] = C(0);
    return block;
  }
  // Where a block's allocation begins.
  void* Memory() { return reinterpret_cast<char*>(this) - (slotted ? kSlot : 0); }
  template <class C>
  C* Units() {
    return reinterpret_cast<C*>(this + 1);
  }

  // The text as wchar_t for a UTF-16 or wchar_t form (see GetWString), and the number of
  // wchar_t in it.
  const wchar_t* Wide(TextForm form) const {
    if (form == kWcharText || (kWcharIsUtf16 && form != kNarrowText)) return Chars<wchar_t>();
    if (!slotted) return nullptr;  // an 8-bit block: no wide form
    const wchar_t* wide = Slot().load(std::memory_order_acquire);
    return wide != nullptr ? wide : Widen(form);
  }
  std::size_t WideLength(TextForm form) const {
    return form == kUtf16PairText ? std::char_traits<wchar_t>::length(Wide(form)) : length;
  }

  void Retain() { references.fetch_add(1, std::memory_order_relaxed); }
  // Retain, for a block no other thread can reach yet.
  void RetainUnshared() {
    references.store(references.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  void Release() {
    // The only reference left is the caller's: no other thread can take another or let one go,
    // so the block goes without a locked update. Reading it acquires what other threads did
    // before letting theirs go.
    if (references.load(std::memory_order_acquire) == 1 ||
        references.fetch_sub(1, std::memory_order_acq_rel) == 1)
      Destroy();
  }

private:
  std::atomic<wchar_t*>& Slot() const {
    return *reinterpret_cast<std::atomic<wchar_t*>*>(reinterpret_cast<char*>(const_cast<CellText*>(this)) - kSlot);
  }
  const wchar_t* Widen(TextForm form) const;
  void Destroy();
};
static_assert(sizeof(CellText) == 8, "a text block's header is its count and length");

// Many text blocks made together (a loaded shared-string table), in pages of their own
// instead of one allocation each: a page goes back when the last block in it goes, which may
// be long after the pool.
class TextPool {
public:
  TextPool();
  TextPool(const TextPool&) = delete;
  TextPool& operator=(const TextPool&) = delete;
  ~TextPool();

  // As CellText::Allocate.
  template <class C>
  CellText* Allocate(std::size_t length) {
    if (length > CellText::kMaxLength) throw std::bad_alloc();
    // A block with the wide slot begins where a pointer may; the others where the count may.
    constexpr std::size_t kAlign = CellText::kSlotted<C> ? alignof(std::atomic<wchar_t*>) : alignof(CellText);
    const std::size_t size = (CellText::Size<C>(length) + alignof(CellText) - 1) & ~(alignof(CellText) - 1);
    if (size > kPage - kHeader) return CellText::Allocate<C>(length);
    std::size_t pad = (kAlign - reinterpret_cast<std::uintptr_t>(next_) % kAlign) % kAlign;
    if (pad + size > left_) {
      NewPage();
      pad = 0;  // a page's first block is aligned for any
    }
    next_ += pad;
    left_ -= pad;
    CellText* block = CellText::Init<C>(next_, length);
    block->pooled = 1;
    next_ += size;
    left_ -= size;
    Count();
    return block;
  }

  // A pooled block is gone.
  static void Free(CellText* block);

  static constexpr std::size_t kPage = std::size_t{1} << 20;  // bytes, and their alignment
  static constexpr std::size_t kHeader = 16;  // a page's count, and room to keep blocks aligned

private:
  class Supply;
  void NewPage();
  void ClosePage();
  // One more block alive in the current page. Until the pool hands its blocks on, only its
  // thread can reach the page, so the count needs no atomic update.
  void Count() {
    auto& live = *reinterpret_cast<std::atomic<std::uint32_t>*>(page_);
    live.store(live.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  char* page_ = nullptr;
  char* next_ = nullptr;
  std::size_t left_ = 0;
  std::size_t pages_ = 0;          // pages made so far
  std::unique_ptr<Supply> supply_;  // pages made ready ahead, once the pool is large
};

// The form a UTF-16 text takes in a WSTRING cell.
TextForm Utf16FormOf(std::u16string_view units);
// The same, and whether a zero unit is in it, in one quick pass for the common text that has
// neither zeros nor surrogates.
TextForm Utf16FormOf(std::u16string_view units, bool& zero);
// A WSTRING cell's block for `text`, and its form.
CellText* MakeWideText(const wchar_t* text, std::size_t length, TextForm& form);

// The setters that the sheet loader calls for every cell, inline; the public ones call them.
// And the cell's state as saving reads it.
struct CellAccess {
  static int Type(const BasicExcelCell& cell) { return cell.type_; }
  static int Int(const BasicExcelCell& cell) { return cell.int_; }
  static double Double(const BasicExcelCell& cell) { return cell.double_; }
  static unsigned char SaveForm(const BasicExcelCell& cell) { return cell.saveForm_; }
  // The BOOLERR record a cell is written as: false for a cell that is not one.
  static bool BoolErr(const BasicExcelCell& cell, std::uint8_t& value, std::uint8_t& error) {
    if (cell.boolErr_ == BasicExcelCell::kBoolean && cell.type_ == BasicExcelCell::INT) {
      value = static_cast<std::uint8_t>(cell.int_);
      error = 0;
      return true;
    }
    if (cell.boolErr_ == BasicExcelCell::kError && cell.type_ == BasicExcelCell::UNDEFINED) {
      value = static_cast<std::uint8_t>(cell.int_);
      error = 1;
      return true;
    }
    return false;
  }
  // A cell read from a BOOLERR record.
  static void SetBoolErr(BasicExcelCell& cell, std::uint8_t value, std::uint8_t error) {
    if (error == 0) {
      SetInteger(cell, value);
      cell.boolErr_ = BasicExcelCell::kBoolean;
    } else {
      cell.EraseContents();
      cell.int_ = value;
      cell.boolErr_ = BasicExcelCell::kError;
    }
  }
  static void SetSaveForm(const BasicExcelCell& cell, unsigned char form) {
    cell.saveForm_ = form;
  }
  static bool GetFormula(const BasicExcelCell& cell,
                         Worksheet::CellTable::RowBlock::CellBlock* block) {
    return cell.get_formula(block);
  }

  static void SetInteger(BasicExcelCell& cell, int value) {
    cell.ReleasePayload();
    cell.type_ = BasicExcelCell::INT;
    cell.boolErr_ = BasicExcelCell::kPlain;
    cell.int_ = value;
  }
  static void SetDouble(BasicExcelCell& cell, double value) {
    cell.ReleasePayload();
    cell.type_ = BasicExcelCell::DOUBLE;
    cell.boolErr_ = BasicExcelCell::kPlain;
    cell.double_ = value;
  }
  static void SetRK(BasicExcelCell& cell, std::uint32_t rk) {
    const RKValue v = DecodeRK(rk);
    if (v.isInteger)
      SetInteger(cell, v.integer);
    else
      SetDouble(cell, v.number);
  }

  // Gives the cell `text` in `form` with one more reference: a STRING cell for the narrow form,
  // a WSTRING cell for the others, as SetString or SetWString would with the same characters;
  // an empty text leaves the cell undefined.
  static void ShareText(BasicExcelCell& cell, CellText* text, TextForm form,
                        bool unshared = false) {
    if (text->length == 0) {
      cell.EraseContents();
      return;
    }
    if (unshared)
      text->RetainUnshared();
    else
      text->Retain();
    cell.ReleasePayload();
    cell.text_ = text;
    cell.textForm_ = form;
    cell.boolErr_ = BasicExcelCell::kPlain;
    cell.type_ = form == kNarrowText ? BasicExcelCell::STRING : BasicExcelCell::WSTRING;
  }
  // A string cell's text block and its form.
  static const CellText* Text(const BasicExcelCell& cell) { return cell.text_; }
  static TextForm Form(const BasicExcelCell& cell) { return static_cast<TextForm>(cell.textForm_); }
};

}  // namespace YExcel
