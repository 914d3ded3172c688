// BasicExcelCell: one cell's value, its XF index, merge extents and shared formula data.
#include <tessel/basic_excel.h>

#include <cmath>
#include <cstring>
#include <cwchar>
#include <locale>

#include "platform/text.h"
#include "xls/formula_data.h"
#include "xls/record.h"
#include "xls/rk.h"

namespace YExcel {

// Means something only when IsNumeric() holds; both Get overloads ask that first.
double FormulaData::Number() const { return getDouble(result); }

namespace {

// length is in units of C, without the terminator: three wide units with a 4-byte wchar_t need 16
// bytes. Narrow and wide text share the char[] type, so whoever stores the result must record
// which it is, as wideText_ does.
template <class C>
std::unique_ptr<char[]> CopyText(const C* text, std::size_t length) {
  // Every byte is written below, so the buffer needs no zeroing first.
  std::unique_ptr<char[]> out(new char[(length + 1) * sizeof(C)]);
  std::memcpy(out.get(), text, length * sizeof(C));
  reinterpret_cast<C*>(out.get())[length] = C(0);
  return out;
}

// No length is stored with a cell's text, so it is measured again up to the terminator. A cell
// without text yields a null pointer.
std::unique_ptr<char[]> CopyText(const std::unique_ptr<char[]>& text, bool wide) {
  if (!text) return nullptr;
  if (wide) {
    const auto* w = reinterpret_cast<const wchar_t*>(text.get());
    return CopyText(w, std::wcslen(w));
  }
  return CopyText(text.get(), std::strlen(text.get()));
}

// Conversion toward zero; values outside the int range saturate rather than overflow.
int TruncateToInt(double v) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it. Ordinary
  // values lose their fraction: 2.9 gives 2 and -2.9 gives -2.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(v);
}

// Gives back one reference; the last cell to do so deletes the data. The pointer is taken by
// reference and nulled, so a second call on the same cell does nothing.
void Release(FormulaData*& data) {
  if (data != nullptr && --data->references == 0) delete data;
  data = nullptr;
}

}  // namespace

BasicExcelCell::BasicExcelCell() = default;

// The text is duplicated, but formula data is shared with the source and counted, so copying a
// formula cell does not copy its tokens.
BasicExcelCell::BasicExcelCell(const BasicExcelCell& other)
    : type_(other.type_),
      xfIndex_(other.xfIndex_),
      double_(other.double_),
      text_(CopyText(other.text_, other.wideText_)),
      mergedRows_(other.mergedRows_),
      mergedColumns_(other.mergedColumns_),
      wideText_(other.wideText_),
      formula_(other.formula_) {
  if (formula_ != nullptr) ++formula_->references;
}

BasicExcelCell::BasicExcelCell(BasicExcelCell&& other) noexcept
    : type_(other.type_),
      xfIndex_(other.xfIndex_),
      double_(other.double_),
      text_(std::move(other.text_)),
      mergedRows_(other.mergedRows_),
      mergedColumns_(other.mergedColumns_),
      wideText_(other.wideText_),
      formula_(other.formula_) {
  // The reference passes over uncounted, so the source must forget it or its destructor would give
  // it back a second time. The source keeps its type_ without text or formula, a state the
  // getters' null tests cope with.
  other.formula_ = nullptr;
}

BasicExcelCell& BasicExcelCell::operator=(const BasicExcelCell& other) {
  if (this == &other) return *this;
  // The copy is made first: if allocating the text throws, this cell still has its old value.
  BasicExcelCell copy(other);
  return *this = std::move(copy);
}

BasicExcelCell& BasicExcelCell::operator=(BasicExcelCell&& other) noexcept {
  // On self-assignment the Release below would throw away the cell's own formula.
  if (this == &other) return *this;
  Release(formula_);
  type_ = other.type_;
  xfIndex_ = other.xfIndex_;
  double_ = other.double_;
  text_ = std::move(other.text_);
  wideText_ = other.wideText_;
  mergedRows_ = other.mergedRows_;
  mergedColumns_ = other.mergedColumns_;
  formula_ = other.formula_;
  other.formula_ = nullptr;
  return *this;
}

BasicExcelCell::~BasicExcelCell() { Release(formula_); }

// Numbers come from INT, DOUBLE and FORMULA cells with a numeric result. Text is not converted:
// the result is false and value keeps what it held.
bool BasicExcelCell::Get(int& value) const {
  switch (type_) {
    case INT: value = int_; return true;
    case DOUBLE: value = TruncateToInt(double_); return true;
    case FORMULA:
      if (formula_ == nullptr || !formula_->IsNumeric()) return false;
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
      if (formula_ == nullptr || !formula_->IsNumeric()) return false;
      value = formula_->Number();
      return true;
    default: return false;
  }
}

// 0 stands both for a real zero and for a cell without a number; Get tells them apart.
int BasicExcelCell::GetInteger() const {
  int value = 0;
  return Get(value) ? value : 0;
}

double BasicExcelCell::GetDouble() const {
  double value = 0.0;
  return Get(value) ? value : 0.0;
}

// A WSTRING cell gives nullptr, not a converted text. A FORMULA cell gives the 8-bit copy made by
// SetFormula, which is empty when the formula has no string result. The pointer belongs to the
// cell or its formula data and must not outlive a change of contents.
const char* BasicExcelCell::GetString() const {
  if (type_ == STRING) return wideText_ ? nullptr : text_.get();
  if (type_ == FORMULA) return formula_ != nullptr ? formula_->narrowText.c_str() : "";
  return nullptr;
}

const wchar_t* BasicExcelCell::GetWString() const {
  if (type_ == WSTRING) return wideText_ ? reinterpret_cast<const wchar_t*>(text_.get()) : nullptr;
  if (type_ == FORMULA) return formula_ != nullptr ? formula_->wideText.c_str() : L"";
  return nullptr;
}

// Counts char or wchar_t units without the terminator. FORMULA cells give 0, even when GetString
// returns text for them.
std::size_t BasicExcelCell::GetStringLength() const {
  if (type_ == STRING && text_ && !wideText_) return std::strlen(text_.get());
  if (type_ == WSTRING && text_ && wideText_)
    return std::wcslen(reinterpret_cast<const wchar_t*>(text_.get()));
  return 0;
}

// Copies from STRING cells only, so a formula's text has to be fetched with GetString. The buffer
// needs GetStringLength() + 1 characters.
bool BasicExcelCell::Get(char* buffer) const {
  const char* text = GetString();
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

// Earlier text or formula data may stay in the cell; type_ alone decides what the getters and
// get_formula look at, and the leftovers go when replaced or with the cell.
void BasicExcelCell::SetInteger(int value) {
  type_ = INT;
  int_ = value;
}

void BasicExcelCell::SetDouble(double value) {
  type_ = DOUBLE;
  double_ = value;
}

void BasicExcelCell::SetString(const char* text) {
  // Null and empty text both leave an UNDEFINED cell, so a STRING cell set here has at least one
  // character.
  if (text == nullptr || *text == '\0') {
    text_.reset();
    type_ = UNDEFINED;
    return;
  }
  // The new copy is complete before the old text is freed, so a pointer from this cell's own
  // GetString may be passed in.
  text_ = CopyText(text, std::strlen(text));
  wideText_ = false;
  type_ = STRING;
}

void BasicExcelCell::SetWString(const wchar_t* text) {
  if (text == nullptr || *text == L'\0') {
    text_.reset();
    type_ = UNDEFINED;
    return;
  }
  text_ = CopyText(text, std::wcslen(text));
  wideText_ = true;
  type_ = WSTRING;
}

// The cast keeps the bit pattern, which is what DecodeRK works on. The cell becomes INT or DOUBLE
// according to what the value decodes to.
void BasicExcelCell::SetRKValue(int rk) {
  const RKValue v = DecodeRK(static_cast<std::uint32_t>(rk));
  if (v.isInteger)
    SetInteger(v.integer);
  else
    SetDouble(v.number);
}

void BasicExcelCell::SetFormula(const Worksheet::CellTable::RowBlock::CellBlock::Formula& f) {
  auto* data = new FormulaData;
  data->attachedKind = f.attachedKind;
  data->tokens = f.tokens;
  std::memcpy(data->result, f.result, 8);
  // Only the attachment named by attachedKind is copied. An unknown kind is stored as
  // kNoAttachment, so get_formula later writes no attachment for it.
  switch (f.attachedKind) {
    case code::ARRAY: data->array = f.array; break;
    case code::SHRFMLA: data->shrfmla = f.shrfmla; break;
    case code::SHRFMLA1: data->shrfmla1 = f.shrfmla1; break;
    case code::TABLE: data->table = f.table; break;
    default: data->attachedKind = records::Formula::kNoAttachment; break;
  }
  if (f.string.present) {
    data->hasString = true;
    data->text = f.string.text;
    data->wideText = tessel::platform::from_utf16(data->text);
    // The 8-bit copy narrows through the global locale; characters without a form become '?'.
    const auto& facet = std::use_facet<std::ctype<wchar_t>>(std::locale());
    // narrow() maps one character to one, so both texts have the same length.
    data->narrowText.resize(data->wideText.size());
    facet.narrow(data->wideText.data(), data->wideText.data() + data->wideText.size(), '?',
                 data->narrowText.data());
  }
  // The old data is given up only once the new is complete. formula_ then takes data over without
  // adding to its references.
  Release(formula_);
  formula_ = data;
  type_ = FORMULA;
}

// The XF index, the merge extents and any formula data stay; with type_ UNDEFINED the formula can
// no longer be read.
void BasicExcelCell::EraseContents() {
  text_.reset();
  type_ = UNDEFINED;
}

// The reverse of SetFormula, filling a record from the cell. Any other cell type returns false and
// leaves block alone.
bool BasicExcelCell::get_formula(Worksheet::CellTable::RowBlock::CellBlock* block) const {
  if (type_ != FORMULA || formula_ == nullptr) return false;
  auto* f = block->As<records::Formula>();
  const FormulaData& d = *formula_;
  f->attachedKind = records::Formula::kNoAttachment;
  // The eight result bytes are copied raw, so a result that is not a number survives the round
  // trip as well.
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
  // present is set here but not cleared, so the block has to come in without a string.
  if (d.hasString) {
    f->string.present = true;
    f->string.text = d.text;
  }
  return true;
}

}  // namespace YExcel
