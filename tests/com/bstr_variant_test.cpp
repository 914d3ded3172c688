// BSTRs and VARIANTs: the same cases run against oleaut32 on Windows and against the library's
// own functions on POSIX, so the two cannot disagree on what the filer relies on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <tessel/win32.h>

namespace {

using OleString = std::basic_string<OLECHAR>;

// The length comes from the BSTR's prefix, not from a search for the terminator, so text with
// zeros inside it is compared whole.
OleString text_of(BSTR s) { return OleString(s, SysStringLen(s)); }

// The byte count sits in the four bytes just before the text the pointer leads to. It counts
// bytes, not characters: "abc" in two-byte OLECHARs gives 6. The argument must not be null.
std::uint32_t prefix_of(BSTR s) {
  std::uint32_t n;
  std::memcpy(&n, reinterpret_cast<const unsigned char*>(s) - 4, 4);
  return n;
}

TEST(Bstr, LengthPrefixAndTerminator) {
  const OLECHAR abc[] = {'a', 'b', 'c', 0};
  BSTR s = SysAllocString(abc);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(prefix_of(s), 6u);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(SysStringByteLen(s), 6u);
  EXPECT_EQ(s[3], 0);
  SysFreeString(s);

  // Length 0 with no source still allocates a string, with a zero prefix and a terminator; a null
  // source to SysAllocString gives null instead.
  BSTR empty = SysAllocStringLen(nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(prefix_of(empty), 0u);
  EXPECT_EQ(empty[0], 0);
  SysFreeString(empty);
}

TEST(Bstr, NullsAndEmbeddedZeros) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);

  // The array has no terminator, so the length must be passed. SysAllocString would stop at the
  // zero after 'x'.
  const OLECHAR with_zero[] = {'x', 0, 'y'};
  BSTR s = SysAllocStringLen(with_zero, 3);
  EXPECT_EQ(text_of(s), OleString(with_zero, 3));
  EXPECT_EQ(s[3], 0);
  SysFreeString(s);
}

TEST(Bstr, OddByteLengths) {
  // Three bytes are one whole OLECHAR and a half, so the character length rounds down: 3 / 2 = 1.
  // The byte length keeps the odd count.
  BSTR s = SysAllocStringByteLen("abc", 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringByteLen(s), 3u);
  EXPECT_EQ(SysStringLen(s), 1u);
  EXPECT_EQ(std::memcmp(s, "abc", 3), 0);
  EXPECT_EQ(reinterpret_cast<const char*>(s)[3], 0);
  SysFreeString(s);

  BSTR blank = SysAllocStringByteLen(nullptr, 5);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(SysStringByteLen(blank), 5u);
  SysFreeString(blank);
}

TEST(Bstr, ReallocateFromItsOwnText) {
  const OLECHAR hello[] = {'h', 'e', 'l', 'l', 'o', 0};
  BSTR s = SysAllocString(hello);
  // The source lies inside the string being replaced, so its text has to be taken before the old
  // block is released. From index 1, three characters of "hello" are "ell".
  ASSERT_TRUE(SysReAllocStringLen(&s, s + 1, 3));
  EXPECT_EQ(text_of(s), OLESTR("ell"));
  ASSERT_TRUE(SysReAllocString(&s, hello));
  EXPECT_EQ(text_of(s), OLESTR("hello"));
  SysFreeString(s);
}

// Only the type is set; the caller fills the matching union member before use. VT_EMPTY and
// VT_NULL need no value.
VARIANT make(VARTYPE vt) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  return v;
}

// The sources in this table hold plain numbers or nothing, so none needs VariantClear. The value
// is compared only when the conversion succeeds.
struct Conversion {
  const char* name;
  VARIANT source;
  VARTYPE target;
  HRESULT hr;
  double value;  // the result as a number, for the numeric targets
};

// Reads the union member that the type tag selects. A type without a case, such as VT_UI2, gives
// -12345, so a new successful case with such a target needs a line here first.
double number_of(const VARIANT& v) {
  switch (v.vt) {
    case VT_I2: return v.iVal;
    case VT_I4: return v.lVal;
    case VT_INT: return v.intVal;
    case VT_I8: return static_cast<double>(v.llVal);
    case VT_UI1: return v.bVal;
    case VT_UI4: return v.ulVal;
    case VT_UI8: return static_cast<double>(v.ullVal);
    case VT_R4: return v.fltVal;
    case VT_R8: return v.dblVal;
    case VT_BOOL: return v.boolVal;
    default: return -12345;
  }
}

VARIANT i4(LONG x) { VARIANT v = make(VT_I4); v.lVal = x; return v; }
VARIANT i8(LONGLONG x) { VARIANT v = make(VT_I8); v.llVal = x; return v; }
VARIANT r8(double x) { VARIANT v = make(VT_R8); v.dblVal = x; return v; }
VARIANT ui8(ULONGLONG x) { VARIANT v = make(VT_UI8); v.ullVal = x; return v; }
// VARIANT_TRUE is -1, not 1, which is why true converts to -1 as a number.
VARIANT boolean(bool x) { VARIANT v = make(VT_BOOL); v.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE; return v; }

TEST(Variant, NumericConversions) {
  // Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Between signed and unsigned
  // of one width the bits are kept, so -1 as VT_I4 becomes 4294967295 as VT_UI4, while VT_UI2 and
  // VT_UI8 refuse it as overflow.
  Conversion cases[] = {
      {"i4 to r8", i4(-7), VT_R8, S_OK, -7},
      {"r8 to i4 rounds half to even (2.5)", r8(2.5), VT_I4, S_OK, 2},
      {"r8 to i4 rounds half to even (3.5)", r8(3.5), VT_I4, S_OK, 4},
      {"r8 to i4 rounds -2.5 to -2", r8(-2.5), VT_I4, S_OK, -2},
      {"r8 above long", r8(2147483648.0), VT_I4, DISP_E_OVERFLOW, 0},
      {"r8 at the bottom of long", r8(-2147483648.0), VT_I4, S_OK, -2147483648.0},
      {"i8 above long", i8(0x80000000LL), VT_I4, DISP_E_OVERFLOW, 0},
      {"i8 to int", i8(-5), VT_INT, S_OK, -5},
      {"i4 to ui4 keeps the bits", i4(-1), VT_UI4, S_OK, 4294967295.0},
      {"negative i4 to ui8 overflows", i4(-1), VT_UI8, DISP_E_OVERFLOW, 0},
      {"negative i4 to ui2 overflows", i4(-1), VT_UI2, DISP_E_OVERFLOW, 0},
      {"i4 to i2 overflows", i4(70000), VT_I2, DISP_E_OVERFLOW, 0},
      {"negative i8 to ui4 overflows", i8(-1), VT_UI4, DISP_E_OVERFLOW, 0},
      {"i4 to ui8", i4(42), VT_UI8, S_OK, 42},
      {"i4 to i8", i4(-42), VT_I8, S_OK, -42},
      {"ui8 to i8 keeps the bits", ui8(0x8000000000000000ULL), VT_I8, S_OK, -9223372036854775808.0},
      {"ui8 to ui4", ui8(5), VT_UI4, S_OK, 5},
      {"i4 to byte overflows", i4(256), VT_UI1, DISP_E_OVERFLOW, 0},
      {"true to i4", boolean(true), VT_I4, S_OK, -1},
      {"i4 to bool", i4(5), VT_BOOL, S_OK, VARIANT_TRUE},
      {"zero to bool", i4(0), VT_BOOL, S_OK, VARIANT_FALSE},
      {"empty to i4", make(VT_EMPTY), VT_I4, S_OK, 0},
      {"null to i4", make(VT_NULL), VT_I4, DISP_E_TYPEMISMATCH, 0},
  };
  for (Conversion& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT out;
    VariantInit(&out);
    HRESULT hr = VariantChangeType(&out, &c.source, 0, c.target);
    EXPECT_EQ(hr, c.hr);
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(out.vt, c.target);
      EXPECT_EQ(number_of(out), c.value);
    }
    VariantClear(&out);
  }
}

// The variant owns the new BSTR, so whoever receives it must call VariantClear.
VARIANT text(const OLECHAR* s) {
  VARIANT v = make(VT_BSTR);
  v.bstrVal = SysAllocString(s);
  return v;
}

TEST(Variant, StringConversions) {
  // The whole text must form a number: outer blanks, a blank after the sign, grouping commas and
  // &H are accepted, but "12abc" is a type mismatch. A well-formed number too large for the target
  // is an overflow instead, as 99999999999 is against 2147483647.
  struct Case {
    const OLECHAR* text;
    VARTYPE target;
    HRESULT hr;
    double value;
  } cases[] = {
      {OLESTR("42"), VT_I4, S_OK, 42},
      {OLESTR(" -17 "), VT_I4, S_OK, -17},
      {OLESTR("1.5"), VT_R8, S_OK, 1.5},
      {OLESTR("abc"), VT_R8, DISP_E_TYPEMISMATCH, 0},
      {OLESTR("12abc"), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {OLESTR(""), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {OLESTR("99999999999"), VT_I4, DISP_E_OVERFLOW, 0},
      {OLESTR("1e3"), VT_R8, S_OK, 1000},
      {OLESTR("1,000"), VT_I4, S_OK, 1000},
      {OLESTR("&H10"), VT_I4, S_OK, 16},
      {OLESTR("- 3"), VT_I4, S_OK, -3},
      {OLESTR(".5"), VT_R8, S_OK, 0.5},
      {OLESTR("0x10"), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {OLESTR("1 2"), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {OLESTR("1e400"), VT_R8, DISP_E_OVERFLOW, 0},
  };
  for (const Case& c : cases) {
    // Each OLECHAR is narrowed to a char for the trace, which keeps these texts readable because
    // they are ASCII.
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<OLECHAR>::length(c.text)));
    VARIANT source = text(c.text);
    VARIANT out;
    VariantInit(&out);
    HRESULT hr = VariantChangeType(&out, &source, 0, c.target);
    EXPECT_EQ(hr, c.hr);
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(number_of(out), c.value);
    }
    VariantClear(&out);
    VariantClear(&source);
  }

  // The destination is cleared after each conversion to free its string; the source holds only
  // numbers, so it can simply be overwritten.
  VARIANT n = i4(-305);
  VARIANT s;
  VariantInit(&s);
  ASSERT_EQ(VariantChangeType(&s, &n, 0, VT_BSTR), S_OK);
  EXPECT_EQ(text_of(s.bstrVal), OLESTR("-305"));
  VariantClear(&s);
  n = r8(0.25);
  ASSERT_EQ(VariantChangeType(&s, &n, 0, VT_BSTR), S_OK);
  EXPECT_EQ(text_of(s.bstrVal), OLESTR("0.25"));
  VariantClear(&s);
  n = r8(1e20);
  ASSERT_EQ(VariantChangeType(&s, &n, 0, VT_BSTR), S_OK);
  EXPECT_EQ(text_of(s.bstrVal), OLESTR("1E+20"));
  VariantClear(&s);
  // With flags 0 a boolean becomes the text of its number; VARIANT_ALPHABOOL would ask for a word.
  n = boolean(true);
  ASSERT_EQ(VariantChangeType(&s, &n, 0, VT_BSTR), S_OK);
  EXPECT_EQ(text_of(s.bstrVal), OLESTR("-1"));
  VariantClear(&s);
  n = make(VT_NULL);
  EXPECT_EQ(VariantChangeType(&s, &n, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
}

TEST(Variant, ChangeTypeInPlaceAndByReference) {
  // Source and destination are one variant, so the string must be read before the destination is
  // cleared.
  VARIANT v = text(OLESTR("7"));
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_R8), S_OK);  // frees the string it converted
  EXPECT_EQ(v.vt, VT_R8);
  EXPECT_EQ(v.dblVal, 7.0);

  // The variant holds only a pointer, so the variable must outlive it. The conversion follows the
  // pointer and yields a plain double.
  LONG target = 19;
  VARIANT ref = make(VT_I4 | VT_BYREF);
  ref.plVal = &target;
  VARIANT out;
  VariantInit(&out);
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_R8), S_OK);
  EXPECT_EQ(out.dblVal, 19.0);
}

TEST(Variant, CopyOwnsItsString) {
  VARIANT a = text(OLESTR("copy me"));
  VARIANT b;
  VariantInit(&b);
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  ASSERT_EQ(b.vt, VT_BSTR);
  // Different pointers show a deep copy: each variant has its own BSTR, and each must be cleared.
  EXPECT_NE(b.bstrVal, a.bstrVal);
  EXPECT_EQ(text_of(b.bstrVal), OLESTR("copy me"));
  // The original is cleared first, so the later read of the copy would fail if they shared a
  // string. Clearing also resets the type to VT_EMPTY.
  EXPECT_EQ(VariantClear(&a), S_OK);
  EXPECT_EQ(a.vt, VT_EMPTY);
  EXPECT_EQ(text_of(b.bstrVal), OLESTR("copy me"));
  EXPECT_EQ(VariantClear(&b), S_OK);
}

}  // namespace
