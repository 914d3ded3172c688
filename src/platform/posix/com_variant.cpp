// VARIANTs: clearing, copying and the conversions between numbers, booleans and strings that
// oleaut32 makes in the invariant locale (reals round half to even into integers; a value
// that does not fit overflows; a string converts when all of it is one number).
#include <tessel/win32.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Implements the VARIANT calls, with conversion as a pipeline. VariantChangeType makes a by-value
// view of the source with dereference, builds the result in a separate VARIANT with convert, and
// replaces the target only after that has succeeded. Numeric conversions pass through Number:
// read_number or parse_number fills it, and fit, as_double, is_zero or format_number turns it into
// the wanted kind. Strings and interface pointers held by value are owned, so a copy gets its own
// allocation or reference and VariantClear gives it back. By-reference VARIANTs own nothing, and
// clearing one leaves the value it points at alone.
bool is_interface(VARTYPE vt) { return vt == VT_UNKNOWN || vt == VT_DISPATCH; }

// The width of an integer kind in bytes; 0 for the other kinds.
int integer_size(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: return 4;
    case VT_I8: case VT_UI8: return 8;
    default: return 0;
  }
}

// The kinds this runtime carries, by value or by reference.
bool known_kind(VARTYPE vt) {
  // Only the VT_BYREF bit is stripped, so other flag bits such as VT_ARRAY reach the default and
  // are refused. VT_EMPTY and VT_NULL have no value to point at, and VT_VARIANT is accepted only
  // as a reference.
  switch (vt & ~VT_BYREF) {
    case VT_EMPTY: case VT_NULL:
      return (vt & VT_BYREF) == 0;
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_UI1: case VT_UI2: case VT_UI4:
    case VT_UI8: case VT_INT: case VT_UINT: case VT_R4: case VT_R8: case VT_BOOL:
    case VT_ERROR: case VT_DATE: case VT_BSTR: case VT_UNKNOWN: case VT_DISPATCH:
      return true;
    case VT_VARIANT:
      return (vt & VT_BYREF) != 0;
    default:
      return false;
  }
}

// A value of one of the numeric kinds, widened without loss: integers exactly, reals as double.
struct Number {
  // Tells which field counts: d if real is set, else u if is_unsigned is set, else i.
  bool real = false;
  bool is_unsigned = false;
  long long i = 0;
  unsigned long long u = 0;
  double d = 0;
};

// Unsigned kinds of up to 32 bits fit in the signed i; only VT_UI8 needs u. VT_NULL, VT_ERROR and
// interfaces give false, which convert reports as a type mismatch.
bool read_number(const VARIANT& v, Number& n) {
  switch (v.vt) {
    case VT_EMPTY: n.i = 0; return true;
    case VT_I1: n.i = v.cVal; return true;
    case VT_I2: n.i = v.iVal; return true;
    case VT_I4: n.i = v.lVal; return true;
    case VT_INT: n.i = v.intVal; return true;
    case VT_I8: n.i = v.llVal; return true;
    case VT_BOOL: n.i = v.boolVal; return true;
    case VT_UI1: n.i = v.bVal; return true;
    case VT_UI2: n.i = v.uiVal; return true;
    case VT_UI4: n.i = v.ulVal; return true;
    case VT_UINT: n.i = v.uintVal; return true;
    case VT_UI8: n.is_unsigned = true; n.u = v.ullVal; return true;
    case VT_R4: n.real = true; n.d = v.fltVal; return true;
    case VT_R8: n.real = true; n.d = v.dblVal; return true;
    case VT_DATE: n.real = true; n.d = v.date; return true;
    default: return false;
  }
}

// The whole text as one number: blanks around it, a sign (blanks may follow it), digits with
// thousands separators, a point, an exponent; or &H hexadecimal and &O octal integers.
HRESULT parse_number(BSTR text, Number& n) {
  std::string ascii;
  const UINT len = SysStringLen(text);
  for (UINT i = 0; i < len; ++i) {
    if (text[i] > 0x7F || text[i] == 0) return DISP_E_TYPEMISMATCH;
    ascii.push_back(static_cast<char>(text[i]));
  }
  const std::size_t b = ascii.find_first_not_of(" \t");
  // A null, empty or blank string is not a number, although VT_EMPTY counts as 0.
  if (b == std::string::npos) return DISP_E_TYPEMISMATCH;
  const std::size_t e = ascii.find_last_not_of(" \t");
  std::string body = ascii.substr(b, e - b + 1);
  std::string sign;
  if (body[0] == '+' || body[0] == '-') {
    sign = body.substr(0, 1);
    std::size_t rest = body.find_first_not_of(" \t", 1);
    if (rest == std::string::npos) return DISP_E_TYPEMISMATCH;
    // Taking the sign off lets blanks follow it: "- 5" becomes sign "-" and body "5", joined to
    // "-5" further down.
    body = body.substr(rest);
  }
  if (body.size() > 2 && body[0] == '&' && (body[1] == 'H' || body[1] == 'h' || body[1] == 'O' || body[1] == 'o')) {
    const int base = (body[1] == 'H' || body[1] == 'h') ? 16 : 8;
    unsigned long long value = 0;
    for (std::size_t i = 2; i < body.size(); ++i) {
      const char c = body[i];
      int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                  : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : 99;
      if (digit >= base) return DISP_E_TYPEMISMATCH;
      // The top four bits must be free before another digit is taken in. Sixteen hexadecimal F
      // digits pass, because the first 15 give exactly this limit; a 17th digit overflows.
      if (value > (~0ULL >> 4)) return DISP_E_OVERFLOW;
      value = value * base + static_cast<unsigned>(digit);
    }
    n.real = true;
    n.d = sign == "-" ? -static_cast<double>(value) : static_cast<double>(value);
    return S_OK;
  }
  // Thousands separators count only before the point and the exponent.
  std::string plain = sign;
  bool in_integer_part = true;
  // "1,234.5" becomes "1234.5". Group sizes are not checked, so "1,2" reads as 12. A comma after
  // the point fails the character test, as do "inf", "nan" and "0x10", which strtod would accept.
  for (char c : body) {
    if (c == ',' && in_integer_part) continue;
    if (c == '.' || c == 'e' || c == 'E') in_integer_part = false;
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' ||
          c == 'e' || c == 'E'))
      return DISP_E_TYPEMISMATCH;
    plain.push_back(c);
  }
  if (plain.empty() || plain == sign) return DISP_E_TYPEMISMATCH;
  const char* p = plain.c_str();
  char* end = nullptr;
  errno = 0;
  const double d = std::strtod(p, &end);
  // strtod must have used the whole text: "1.2.3" stops at the second point, and "+-5" is not read
  // at all.
  if (end != p + plain.size()) return DISP_E_TYPEMISMATCH;
  // ERANGE can also mean a value too close to zero, which is kept: "1e999" overflows but "1e-999"
  // does not.
  if (errno == ERANGE && std::isinf(d)) return DISP_E_OVERFLOW;
  n.real = true;
  n.d = d;
  return S_OK;
}

template <class T>
HRESULT fit(const Number& n, T& out) {
  using L = std::numeric_limits<T>;
  if (n.real) {
    // NaN has to be caught here: it would pass both comparisons below, and casting it to an
    // integer is undefined.
    if (!std::isfinite(n.d)) return DISP_E_OVERFLOW;
    // For a 16-bit signed target 2.5 gives 2 and 3.5 gives 4, while 32767.5 rounds to 32768 = 2^15
    // and overflows. For an unsigned target -0.4 rounds to zero and fits.
    const double r = std::nearbyint(n.d);  // the default rounding mode: half to even
    // Both bounds are exact doubles: the lowest value, and the highest plus one (2^digits).
    if (r < static_cast<double>(L::lowest()) || r >= std::ldexp(1.0, L::digits))
      return DISP_E_OVERFLOW;
    out = static_cast<T>(r);
    return S_OK;
  }
  if (n.is_unsigned) {
    if (n.u > static_cast<unsigned long long>(L::max())) return DISP_E_OVERFLOW;
    out = static_cast<T>(n.u);
    return S_OK;
  }
  if (n.i < 0 && !L::is_signed) return DISP_E_OVERFLOW;
  // Signed and unsigned targets are tested apart: the highest unsigned 64-bit value cast to long
  // long would be -1, and 0 would then look too large.
  if (L::is_signed && (n.i < static_cast<long long>(L::lowest()) ||
                       n.i > static_cast<long long>(L::max())))
    return DISP_E_OVERFLOW;
  if (!L::is_signed && n.i >= 0 && static_cast<unsigned long long>(n.i) > L::max())
    return DISP_E_OVERFLOW;
  out = static_cast<T>(n.i);
  return S_OK;
}

double as_double(const Number& n) {
  if (n.real) return n.d;
  // A 64-bit integer beyond 2^53 may be rounded here, as a double cannot hold each of them
  // exactly.
  return n.is_unsigned ? static_cast<double>(n.u) : static_cast<double>(n.i);
}

bool is_zero(const Number& n) { return n.real ? n.d == 0 : (n.is_unsigned ? n.u == 0 : n.i == 0); }

BSTR ascii_bstr(const std::string& text) {
  std::u16string wide(text.begin(), text.end());
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// Numbers as oleaut32 writes them: integers in full (a boolean as -1 or 0), reals with 15
// significant digits (7 for single precision).
BSTR format_number(const VARIANT& v, const Number& n) {
  char buffer[64];
  if (n.real) {
    const double d = v.vt == VT_R4 ? static_cast<double>(v.fltVal) : n.d;
    if (d == 0) return ascii_bstr("0");  // negative zero too
    // Fewer digits for single precision hide the error of widening: 0.1f prints as 0.1, where 15
    // digits would give 0.100000001490116.
    std::snprintf(buffer, sizeof buffer, v.vt == VT_R4 ? "%.7G" : "%.15G", d);
  } else if (n.is_unsigned) {
    std::snprintf(buffer, sizeof buffer, "%llu", n.u);
  } else {
    std::snprintf(buffer, sizeof buffer, "%lld", n.i);
  }
  return ascii_bstr(buffer);
}

bool text_equals(BSTR text, const char* word) {
  const UINT len = SysStringLen(text);
  // Blanks are not trimmed, so " true" does not match, and a null string has length 0 and matches
  // neither word.
  if (len != std::strlen(word)) return false;
  for (UINT i = 0; i < len; ++i) {
    OLECHAR c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<OLECHAR>(c - 'A' + 'a');
    char w = word[i];
    if (w >= 'A' && w <= 'Z') w = static_cast<char>(w - 'A' + 'a');
    if (c != static_cast<unsigned char>(w)) return false;
  }
  return true;
}

// Converts the by-value `source` into `out`, which the caller has initialised.
HRESULT convert(const VARIANT& source, VARTYPE vt, VARIANT& out) {
  // The type of out is set only on success, so after a failure it is still VT_EMPTY and there is
  // nothing to clear. Plain values of the wanted kind are copied as they are, but strings and
  // interfaces must go on to get their own allocation or reference.
  if (source.vt == vt && vt != VT_BSTR && !is_interface(vt)) {
    out = source;
    return S_OK;
  }
  if (vt == VT_EMPTY) return S_OK;
  if (vt == VT_NULL) {
    out.vt = VT_NULL;
    return S_OK;
  }
  if (vt == VT_BSTR) {
    if (source.vt == VT_BSTR) {
      out.bstrVal = nullptr;  // a null string stays null
      if (source.bstrVal != nullptr) {
        // Copying by byte length keeps embedded zeros and an odd last byte.
        out.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(source.bstrVal),
                                            SysStringByteLen(source.bstrVal));
        if (out.bstrVal == nullptr) return E_OUTOFMEMORY;
      }
      out.vt = VT_BSTR;
      return S_OK;
    }
    // Handled apart because read_number takes VT_EMPTY for 0, which would give the text "0"
    // instead of an empty string.
    if (source.vt == VT_EMPTY) {
      out.bstrVal = SysAllocStringLen(nullptr, 0);
    } else {
      Number n;
      if (!read_number(source, n)) return DISP_E_TYPEMISMATCH;
      out.bstrVal = format_number(source, n);
    }
    if (out.bstrVal == nullptr) return E_OUTOFMEMORY;
    out.vt = VT_BSTR;
    return S_OK;
  }
  if (is_interface(vt)) {
    if (!is_interface(source.vt)) return DISP_E_TYPEMISMATCH;
    if (source.punkVal == nullptr) {
      out.vt = vt;
      out.punkVal = nullptr;
      return S_OK;
    }
    void* p = nullptr;
    // The reference that QueryInterface adds belongs to out, so it is not released here.
    HRESULT hr = source.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &p);
    if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    out.vt = vt;
    out.byref = p;
    return S_OK;
  }

  Number n;
  if (source.vt == VT_BSTR) {
    // The words count only for a boolean target; "true" to VT_I4 goes to parse_number and fails as
    // a type mismatch.
    if (vt == VT_BOOL && text_equals(source.bstrVal, "true")) {
      n.i = -1;
    } else if (vt == VT_BOOL && text_equals(source.bstrVal, "false")) {
      n.i = 0;
    } else {
      HRESULT hr = parse_number(source.bstrVal, n);
      if (FAILED(hr)) return hr;
    }
  } else if (!read_number(source, n)) {
    return DISP_E_TYPEMISMATCH;
  }

  // Between signed and unsigned integers of one size the bits are kept as they are.
  const int from_size = integer_size(source.vt);
  // VT_I4 -1 becomes VT_UI4 4294967295, while VT_I2 -1 to VT_UI4 differs in size, goes to fit and
  // overflows. Without the test for 0, VT_R8 to VT_DATE would match too and copy no bytes.
  if (from_size != 0 && from_size == integer_size(vt)) {
    out.ullVal = 0;
    std::memcpy(&out.ullVal, &source.ullVal, static_cast<std::size_t>(from_size));
    out.vt = vt;
    return S_OK;
  }

  HRESULT hr = S_OK;
  switch (vt) {
    case VT_I1: hr = fit(n, out.cVal); break;
    case VT_I2: hr = fit(n, out.iVal); break;
    case VT_I4: hr = fit(n, out.lVal); break;
    case VT_INT: hr = fit(n, out.intVal); break;
    case VT_I8: hr = fit(n, out.llVal); break;
    case VT_UI1: hr = fit(n, out.bVal); break;
    case VT_UI2: hr = fit(n, out.uiVal); break;
    case VT_UI4: hr = fit(n, out.ulVal); break;
    case VT_UINT: hr = fit(n, out.uintVal); break;
    case VT_UI8: hr = fit(n, out.ullVal); break;
    case VT_R8: out.dblVal = as_double(n); break;
    case VT_DATE: out.date = as_double(n); break;
    case VT_R4: {
      const double d = as_double(n);
      // 1e39 is finite but above the largest float, about 3.4e38, and overflows; infinities and
      // NaN are passed on.
      if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
        return DISP_E_OVERFLOW;
      out.fltVal = static_cast<float>(d);
      break;
    }
    // Tested without rounding, so 0.4 becomes true although it converts to the integer 0.
    case VT_BOOL: out.boolVal = is_zero(n) ? VARIANT_FALSE : VARIANT_TRUE; break;
    default: return DISP_E_BADVARTYPE;
  }
  if (FAILED(hr)) return hr;
  out.vt = vt;
  return S_OK;
}

// The value a by-reference VARIANT points at, as a by-value VARIANT that borrows it.
HRESULT dereference(const VARIANT& source, VARIANT& out) {
  VariantInit(&out);
  if ((source.vt & VT_BYREF) == 0) {
    out = source;
    return S_OK;
  }
  if (source.byref == nullptr) return E_INVALIDARG;
  const VARTYPE vt = source.vt & ~VT_BYREF;
  if (vt == VT_VARIANT) {
    const VARIANT& inner = *source.pvarVal;
    // Only one level is followed: a VARIANT that is itself a reference is refused.
    if ((inner.vt & VT_BYREF) != 0) return DISP_E_BADVARTYPE;
    out = inner;
    return S_OK;
  }
  out.vt = vt;
  switch (vt) {
    case VT_I1: out.cVal = *source.pcVal; break;
    case VT_I2: out.iVal = *source.piVal; break;
    case VT_I4: out.lVal = *source.plVal; break;
    case VT_INT: out.intVal = *source.pintVal; break;
    case VT_I8: out.llVal = *source.pllVal; break;
    case VT_UI1: out.bVal = *source.pbVal; break;
    case VT_UI2: out.uiVal = *source.puiVal; break;
    case VT_UI4: out.ulVal = *source.pulVal; break;
    case VT_UINT: out.uintVal = *source.puintVal; break;
    case VT_UI8: out.ullVal = *source.pullVal; break;
    case VT_R4: out.fltVal = *source.pfltVal; break;
    case VT_R8: out.dblVal = *source.pdblVal; break;
    case VT_DATE: out.date = *source.pdate; break;
    case VT_BOOL: out.boolVal = *source.pboolVal; break;
    case VT_ERROR: out.scode = *source.pscode; break;
    case VT_BSTR: out.bstrVal = *source.pbstrVal; break;
    case VT_UNKNOWN: out.punkVal = *source.ppunkVal; break;
    case VT_DISPATCH: out.pdispVal = *source.ppdispVal; break;
    default: return DISP_E_BADVARTYPE;
  }
  return S_OK;
}

}  // namespace

extern "C" {

void VariantInit(VARIANTARG* value) {
  // Sets the type alone: a string or interface held before is not released, so this is for new or
  // already emptied VARIANTs.
  if (value != nullptr) value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* value) {
  if (value == nullptr) return E_INVALIDARG;
  if (!known_kind(value->vt)) return DISP_E_BADVARTYPE;
  // The comparison includes the VT_BYREF bit, so a string that is only referred to is not freed.
  if (value->vt == VT_BSTR) {
    SysFreeString(value->bstrVal);
  } else if (is_interface(value->vt) && value->punkVal != nullptr) {
    value->punkVal->Release();
  }
  value->vt = VT_EMPTY;
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* target, VARIANTARG* source) {
  if (target == nullptr || source == nullptr) return E_INVALIDARG;
  if (!known_kind(source->vt)) return DISP_E_BADVARTYPE;
  // Must come before the clear, which would free the very string about to be copied.
  if (target == source) return S_OK;
  HRESULT hr = VariantClear(target);
  if (FAILED(hr)) return hr;
  VARIANT copy = *source;
  if (source->vt == VT_BSTR && source->bstrVal != nullptr) {
    copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(source->bstrVal),
                                         SysStringByteLen(source->bstrVal));
    // The target has been cleared by now, so after this failure it is VT_EMPTY and its old value
    // is gone.
    if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
  } else if (is_interface(source->vt) && source->punkVal != nullptr) {
    source->punkVal->AddRef();
  }
  *target = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* target, VARIANTARG* source, USHORT, VARTYPE vt) {
  if (target == nullptr || source == nullptr) return E_INVALIDARG;
  if (!known_kind(source->vt)) return DISP_E_BADVARTYPE;
  if ((vt & VT_BYREF) != 0 || !known_kind(vt)) return DISP_E_BADVARTYPE;
  VARIANT value;
  // value only borrows from the source and is never cleared; converted owns what it holds.
  HRESULT hr = dereference(*source, value);
  if (FAILED(hr)) return hr;
  VARIANT converted;
  VariantInit(&converted);
  hr = convert(value, vt, converted);
  // The target has not been touched yet, so a failed conversion leaves it as it was.
  if (FAILED(hr)) return hr;
  // The source may be the target: it is read completely before the target is cleared.
  hr = VariantClear(target);
  if (FAILED(hr)) {
    // The target could not take the new value, so its string or reference has to be given back
    // here.
    VariantClear(&converted);
    return hr;
  }
  *target = converted;
  return S_OK;
}

}  // extern "C"
