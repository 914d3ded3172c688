// BasicExcelCell: one cell's value, its XF index, merge extents and shared formula data.
#include <tessel/basic_excel.h>

#include <cmath>
#include <cstring>
#include <cwchar>
#include <locale>
#include <memory>

#include "platform/text.h"
#include "xls/cells/cell_text.h"
#include "xls/cells/formula_data.h"
#include "xls/records/record.h"
#include "xls/records/rk.h"

namespace YExcel {

// Holds one cell's value as a payload whose meaning type_ selects: a number, a shared text block
// or a shared formula. Copies share text and formulas by reference count, while moves hand the
// payload over and leave the source undefined. The text and formula setters build the new value
// first, release the old payload next and set type_ last, so that tag and payload agree. Readers
// test type_ before they touch the payload; boolErr_ marks an INT cell as a boolean, or an
// UNDEFINED one as an error. SetFormula and get_formula carry a formula record into the cell and
// back out.
double FormulaData::Number() const { return getDouble(result); }

// Grids hold cells in arrays, so a member that makes the cell larger costs memory across a whole
// sheet: a million cells take 24 MB at this size.
static_assert(sizeof(BasicExcelCell) == 24, "a cell is a payload, its XF, merge extents and type");

namespace {

// Conversion toward zero; values outside the int range saturate rather than overflow.
int TruncateToInt(double v) {
  // NaN compares false with both limits below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  // The limits are tested before the cast because converting an out-of-range double is undefined:
  // 3e9 gives 2147483647, while -2.9 passes both tests and becomes -2.
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(v);
}

// fetch_sub returns the count before the decrement, so 1 means this was the last owner. The
// acquire-release order makes the other owners' work on the data visible before it is deleted.
void Release(FormulaData* data) {
  if (data->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete data;
}

}  // namespace

BasicExcelCell::BasicExcelCell() = default;

BasicExcelCell::BasicExcelCell(const BasicExcelCell& other)
    : xfIndex_(other.xfIndex_),
      mergedRows_(other.mergedRows_),
      mergedColumns_(other.mergedColumns_),
      type_(other.type_),
      textForm_(other.textForm_),
      boolErr_(other.boolErr_) {
  // This duplicates the pointer without counting it; the step below takes the reference that this
  // cell's destructor will give back.
  CopyPayloadBits(other);
  if (type_ == STRING || type_ == WSTRING)
    text_->Retain();
  else if (type_ == FORMULA)
    formula_->references.fetch_add(1, std::memory_order_relaxed);
}

// The payload moves with the cell, so its text stays where it was; the moved-from cell is
// left undefined with its XF and merge extents.
BasicExcelCell::BasicExcelCell(BasicExcelCell&& other) noexcept
    : xfIndex_(other.xfIndex_),
      mergedRows_(other.mergedRows_),
      mergedColumns_(other.mergedColumns_),
      type_(other.type_),
      textForm_(other.textForm_),
      boolErr_(other.boolErr_) {
  CopyPayloadBits(other);
  // The source's destructor still runs: with its old type it would release the payload that this
  // cell now owns.
  other.type_ = UNDEFINED;
  other.boolErr_ = kPlain;
}

BasicExcelCell& BasicExcelCell::operator=(const BasicExcelCell& other) {
  if (this == &other) return *this;
  // The copy takes its own reference before the old payload is released, so assigning between two
  // cells that share a block cannot free it midway.
  BasicExcelCell copy(other);
  return *this = std::move(copy);
}

BasicExcelCell& BasicExcelCell::operator=(BasicExcelCell&& other) noexcept {
  // Without this test a self-move would release the payload and then go on using its pointer.
  if (this == &other) return *this;
  ReleasePayload();
  CopyPayloadBits(other);
  xfIndex_ = other.xfIndex_;
  mergedRows_ = other.mergedRows_;
  mergedColumns_ = other.mergedColumns_;
  type_ = other.type_;
  textForm_ = other.textForm_;
  boolErr_ = other.boolErr_;
  other.type_ = UNDEFINED;
  other.boolErr_ = kPlain;
  return *this;
}

BasicExcelCell::~BasicExcelCell() { ReleasePayload(); }

// Copies the payload as raw bytes, whichever kind it holds. Reference counts are left alone: the
// caller must add a reference or clear the source's type.
void BasicExcelCell::CopyPayloadBits(const BasicExcelCell& other) {
  std::memcpy(static_cast<void*>(&double_), &other.double_, sizeof double_);
}

// Takes whatever is not a FORMULA for text, so it may be called only on a STRING, WSTRING or
// FORMULA cell.
void BasicExcelCell::ReleaseShared() {
  if (type_ == FORMULA)
    Release(formula_);
  else
    text_->Release();
}

// On false, value is left as it was. A boolean is stored as INT and reads as 1 or 0; an error cell
// is UNDEFINED and fails here, although int_ holds its code.
bool BasicExcelCell::Get(int& value) const {
  switch (type_) {
    case INT: value = int_; return true;
    case DOUBLE: value = TruncateToInt(double_); return true;
    case FORMULA:
      if (!formula_->IsNumeric()) return false;
      value = TruncateToInt(formula_->Number());
      return true;
    default: return false;
  }
}

bool BasicExcelCell::Get(double& value) const {
  switch (type_) {
    case INT: value = int_; return true;
    case DOUBLE: value = double_; return true;
    case FORMULA:
      if (!formula_->IsNumeric()) return false;
      value = formula_->Number();
      return true;
    default: return false;
  }
}

int BasicExcelCell::GetInteger() const {
  int value = 0;
  return Get(value) ? value : 0;
}

double BasicExcelCell::GetDouble() const {
  double value = 0.0;
  return Get(value) ? value : 0.0;
}

const char* BasicExcelCell::GetString() const {
  if (type_ == STRING) return text_->Chars<char>();
  if (type_ == FORMULA) return formula_->narrowText.c_str();
  return nullptr;
}

const wchar_t* BasicExcelCell::GetWString() const {
  if (type_ == WSTRING) return text_->Wide(static_cast<TextForm>(textForm_));
  if (type_ == FORMULA) return formula_->wideText.c_str();
  return nullptr;
}

// A formula counts as 0 here even when GetString or GetWString returns its cached text.
std::size_t BasicExcelCell::GetStringLength() const {
  if (type_ == STRING) return text_->length;
  return type_ == WSTRING ? text_->WideLength(static_cast<TextForm>(textForm_)) : 0;
}

bool BasicExcelCell::Get(char* buffer) const {
  const char* text = GetString();
  // GetString also returns a pointer for a formula, so the type test is what keeps formula text
  // out. The buffer needs room for the text and its terminator.
  if (type_ != STRING || text == nullptr) return false;
  std::strcpy(buffer, text);
  return true;
}

bool BasicExcelCell::Get(wchar_t* buffer) const {
  const wchar_t* text = GetWString();
  if (type_ != WSTRING || text == nullptr) return false;
  std::wcscpy(buffer, text);
  return true;
}

void BasicExcelCell::SetInteger(int value) { CellAccess::SetInteger(*this, value); }

void BasicExcelCell::SetDouble(double value) { CellAccess::SetDouble(*this, value); }

// The new block is made before the old payload goes: the text may point into it.
void BasicExcelCell::SetText(CellText* block, unsigned char form) {
  ReleasePayload();
  // The cell takes over the caller's reference to the block, so no Retain is made here.
  text_ = block;
  textForm_ = form;
  boolErr_ = kPlain;
  type_ = form == kNarrowText ? STRING : WSTRING;
}

void BasicExcelCell::SetString(const char* text) {
  const std::size_t length = text != nullptr ? std::strlen(text) : 0;
  // Null and empty text both leave the cell undefined rather than holding an empty string; its XF
  // and merge extents stay.
  if (length == 0) return EraseContents();
  SetText(CellText::Make(text, length), kNarrowText);
}

void BasicExcelCell::SetWString(const wchar_t* text) {
  const std::size_t length = text != nullptr ? std::wcslen(text) : 0;
  if (length == 0) return EraseContents();
  TextForm form;
  CellText* block = MakeWideText(text, length, form);
  SetText(block, form);
}

bool BasicExcelCell::IsBoolean() const {
  if (type_ == INT) return boolErr_ == kBoolean;
  // A formula's cached result: type 1 (Boolean) in byte 0 under the 0xFFFF marker.
  return type_ == FORMULA && !formula_->IsNumeric() && formula_->result[0] == 1;
}

// An error lives in an UNDEFINED cell with its code in int_, so the numeric getters treat it as
// having no value. On false, code is not written.
bool BasicExcelCell::GetError(int& code) const {
  if (type_ != UNDEFINED || boolErr_ != kError) return false;
  code = int_;
  return true;
}

void BasicExcelCell::SetBoolean(bool value) {
  CellAccess::SetInteger(*this, value ? 1 : 0);
  boolErr_ = kBoolean;
}

void BasicExcelCell::SetUtf8String(std::u8string_view text) {
  // The view need not be null-terminated, since its size is passed on. SetWString then measures up
  // to the first null character, so text after an embedded null is not stored.
  const std::wstring wide = tessel::platform::from_utf8(
      std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  SetWString(wide.c_str());
}

void BasicExcelCell::SetRKValue(int rk) {
  CellAccess::SetRK(*this, static_cast<std::uint32_t>(rk));
}

void BasicExcelCell::SetFormula(const Worksheet::CellTable::RowBlock::CellBlock::Formula& f) {
  // Everything that can throw happens on this separate object, so a failed allocation leaves the
  // cell's old value in place.
  auto data = std::make_unique<FormulaData>();
  data->attachedKind = f.attachedKind;
  data->tokens = f.tokens;
  std::memcpy(data->result, f.result, 8);
  switch (f.attachedKind) {
    case code::ARRAY: data->array = f.array; break;
    case code::SHRFMLA: data->shrfmla = f.shrfmla; break;
    case code::SHRFMLA1: data->shrfmla1 = f.shrfmla1; break;
    case code::TABLE: data->table = f.table; break;
    // A kind not listed above is stored as no attachment, so get_formula has none to hand back.
    default: data->attachedKind = records::Formula::kNoAttachment; break;
  }
  if (f.string.present) {
    data->hasString = true;
    data->text = f.string.text;
    data->wideText = tessel::platform::from_utf16(data->text);
    // The 8-bit copy narrows through the global locale; characters without a form become '?'.
    const auto& facet = std::use_facet<std::ctype<wchar_t>>(std::locale());
    // narrow writes one char for each wide character, so the target must have the same length
    // beforehand.
    data->narrowText.resize(data->wideText.size());
    facet.narrow(data->wideText.data(), data->wideText.data() + data->wideText.size(), '?',
                 data->narrowText.data());
  }
  ReleasePayload();
  formula_ = data.release();
  boolErr_ = kPlain;
  type_ = FORMULA;
}

void BasicExcelCell::EraseContents() {
  ReleasePayload();
  type_ = UNDEFINED;
  // Clearing the flag matters as much as the type: an UNDEFINED cell still marked kError would
  // report an error code.
  boolErr_ = kPlain;
}

// Copies the stored formula into the block's record, leaving the cell unchanged. For other cell
// types it returns false before touching the block.
bool BasicExcelCell::get_formula(Worksheet::CellTable::RowBlock::CellBlock* block) const {
  if (type_ != FORMULA) return false;
  auto* f = block->As<records::Formula>();
  const FormulaData& d = *formula_;
  f->attachedKind = records::Formula::kNoAttachment;
  std::memcpy(f->result, d.result, 8);
  f->tokens = d.tokens;
  f->attachedKind = d.attachedKind;
  switch (d.attachedKind) {
    case code::ARRAY: f->array = d.array; break;
    case code::SHRFMLA: f->shrfmla = d.shrfmla; break;
    case code::SHRFMLA1: f->shrfmla1 = d.shrfmla1; break;
    case code::TABLE: f->table = d.table; break;
    default: f->attachedKind = records::Formula::kNoAttachment; break;
  }
  if (d.hasString) {
    f->string.present = true;
    f->string.text = d.text;
  }
  return true;
}

}  // namespace YExcel
