// The 36 number formats that BIFF8 readers know by index alone; FORMAT records are written
// only from index 164 on.
#include "tessel/excel_format.h"

namespace ExcelFormat {

namespace {
constexpr BuiltinFormat kBuiltinFormats[BUILTIN_FORMAT_COUNT] = {
    {0, L"General"},
    {1, L"0"},
    {2, L"0.00"},
    {3, L"#,##0"},
    {4, L"#,##0.00"},
    {5, L"\"$\"#,##0_);(\"$\"#,##0)"},
    {6, L"\"$\"#,##0_);[Red](\"$\"#,##0)"},
    {7, L"\"$\"#,##0.00_);(\"$\"#,##0.00)"},
    {8, L"\"$\"#,##0.00_);[Red](\"$\"#,##0.00)"},
    {9, L"0%"},
    {10, L"0.00%"},
    {11, L"0.00E+00"},
    {12, L"# ?/?"},
    {13, L"# ?\?/?\?"},  // "??/" would be a trigraph to older compilers
    {14, L"M/D/YY"},
    {15, L"D-MMM-YY"},
    {16, L"D-MMM"},
    {17, L"MMM-YY"},
    {18, L"h:mm AM/PM"},
    {19, L"h:mm:ss AM/PM"},
    {20, L"h:mm"},
    {21, L"h:mm:ss"},
    {22, L"M/D/YY h:mm"},
    {37, L"_(#,##0_);(#,##0)"},
    {38, L"_(#,##0_);[Red](#,##0)"},
    {39, L"_(#,##0.00_);(#,##0.00)"},
    {40, L"_(#,##0.00_);[Red](#,##0.00)"},
    {41, L"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)"},
    {42, L"_($* #,##0_);_($* (#,##0);_($* \"-\"_);_(@_)"},
    {43, L"_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"?\?_);_(@_)"},
    {44, L"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"?\?_);_(@_)"},
    {45, L"mm:ss"},
    {46, L"[h]:mm:ss"},
    {47, L"mm:ss.0"},
    {48, L"##0.0E+0"},
    {49, L"@"},
};
}  // namespace

const BuiltinFormat* builtin_formats() { return kBuiltinFormats; }

}  // namespace ExcelFormat
