// CSV text read in pieces: the fields, each with its row and column, handed on as they end.
#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace tessel::cli {

// RFC 4180 fields: `separator` between them, double quotes with "" inside, CR LF or LF
// line ends; a UTF-8 byte-order mark at the start is dropped. The text comes in pieces as it
// is read, cut anywhere (inside a "" pair or a CR LF too); each field is handed on with its
// row and column as soon as it ends, so no more than one field is ever held.
//   a,b\nc        => (0,0) a  (0,1) b  (1,0) c
//   "x""y",\r\n    => (0,0) x"y  (0,1) (empty)
//   "ab"cd        => (0,0) abcd
//   a\n\n         => (0,0) a  (1,0) (empty)   (an empty line is a row of one empty field)
class CsvFields {
public:
  using Field = std::function<void(std::size_t row, std::size_t column, std::string& text)>;

  CsvFields(char separator, Field field) : field_(std::move(field)) {
    special_[static_cast<unsigned char>(separator)] = true;
    special_[static_cast<unsigned char>('"')] = true;
    special_[static_cast<unsigned char>('\n')] = true;
    special_[static_cast<unsigned char>('\r')] = true;
    separator_ = separator;
  }

  void Feed(const char* p, std::size_t n) {
    // The byte-order mark is looked for in the first three bytes, however they arrive.
    while (head_ < 3 && n > 0) {
      headBytes_[head_++] = *p++;
      --n;
      if (head_ == 3) {
        if (std::memcmp(headBytes_, "\xEF\xBB\xBF", 3) != 0) Parse(headBytes_, 3);
      }
    }
    if (n > 0) Parse(p, n);
  }

  void Finish() {
    if (head_ < 3) {
      Parse(headBytes_, head_);
      head_ = 3;
    }
    if (afterQuote_) quoted_ = false;
    afterQuote_ = afterCR_ = false;
    if (any_ || !text_.empty()) End();
  }

private:
  void End() {
    field_(row_, column_++, text_);
    text_.clear();
  }

  void Parse(const char* p, std::size_t n) {
    std::size_t i = 0;
    if (n == 0) return;
    if (afterQuote_) {
      // A quote inside quotes, at the end of the last piece: doubled, or the closing one.
      afterQuote_ = false;
      if (p[0] == '"') {
        text_.push_back('"');
        i = 1;
      } else {
        quoted_ = false;
      }
    } else if (afterCR_) {
      afterCR_ = false;
      if (p[0] == '\n') i = 1;
    }
    while (i < n) {
      if (quoted_) {
        const void* q = std::memchr(p + i, '"', n - i);
        const std::size_t j = q != nullptr ? static_cast<std::size_t>(static_cast<const char*>(q) - p) : n;
        text_.append(p + i, j - i);
        if (j == n) return;
        if (j + 1 == n) {
          afterQuote_ = true;
          return;
        }
        if (p[j + 1] == '"') {
          text_.push_back('"');
          i = j + 2;
        } else {
          quoted_ = false;
          i = j + 1;
        }
        continue;
      }
      std::size_t j = i;
      while (j < n && !special_[static_cast<unsigned char>(p[j])]) ++j;
      if (j > i) {
        text_.append(p + i, j - i);
        any_ = true;
        i = j;
        if (i == n) return;
      }
      const char c = p[i++];
      if (c == '"') {
        quoted_ = true;
        any_ = true;
      } else if (c == separator_) {
        End();
        any_ = true;
      } else {
        if (c == '\r') {
          if (i == n)
            afterCR_ = true;
          else if (p[i] == '\n')
            ++i;
        }
        End();
        ++row_;
        column_ = 0;
        any_ = false;
      }
    }
  }

  Field field_;
  bool special_[256] = {};
  char separator_ = ',';
  char headBytes_[3] = {};
  std::size_t head_ = 0;
  std::string text_;
  bool quoted_ = false, any_ = false;
  bool afterQuote_ = false, afterCR_ = false;  // the piece ended on a quote inside quotes, on a CR
  std::size_t row_ = 0, column_ = 0;
};

}  // namespace tessel::cli
