// The JSON writer: two-space indentation, one member or element per line.
#include "tools/sfxtool/json.h"

#include <cstdio>

#include "tools/sfxtool/common.h"

namespace {

bool well_formed_utf8(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  char32_t c = 0;
  while (p < end) {
    if (!take_strict_utf8(p, end, c)) return false;
  }
  return true;
}

}  // namespace

void JsonWriter::newline() {
  out_.push_back('\n');
  // The size of first_ is the nesting depth, so two open containers give four spaces. The end
  // methods pop before calling this, which lines the closing bracket up with the line that opened
  // it.
  out_.append(2 * first_.size(), ' ');
}

// Runs before every value, key and opening bracket. A value after its key stays on the key's line;
// anything else inside a container gets a comma unless it is the first, and a new line.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
    newline();
  }
}

JsonWriter& JsonWriter::begin_object() {
  // Must come before the push, because the comma and line belong to the enclosing container.
  before_value();
  out_.push_back('{');
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  // Read before the pop. An empty object closes on the same line as "{}". The object must still be
  // open, as back() needs an entry.
  const bool empty = first_.back();
  first_.pop_back();
  if (!empty) newline();
  out_.push_back('}');
  // The outermost object ends the text with a newline.
  if (first_.empty()) out_.push_back('\n');
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  const bool empty = first_.back();
  first_.pop_back();
  if (!empty) newline();
  out_.push_back(']');
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  // The name passes through value() for its comma, line and escapes; after_key_ is set only
  // afterwards, so that it applies to the member's value.
  value(name);
  out_.append(": ");
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
  before_value();
  out_.push_back('"');
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* start = p;
    char32_t code = 0;
    if (!take_strict_utf8(p, end, code)) {
      ++p;
      out_.append("\xEF\xBF\xBD");  // U+FFFD for a byte that is no UTF-8
      continue;
    }
    // A well-formed multi-byte character is copied unchanged, so only ASCII reaches the switch.
    if (p - start > 1) {
      out_.append(start, p);
      continue;
    }
    const char ch = *start;
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out_.append("\\\"");
        break;
      case '\\':
        out_.append("\\\\");
        break;
      case '\n':
        out_.append("\\n");
        break;
      case '\r':
        out_.append("\\r");
        break;
      case '\t':
        out_.append("\\t");
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out_.append(escape);
        } else {
          out_.push_back(ch);
        }
    }
  }
  out_.push_back('"');
  return *this;
}

JsonWriter& JsonWriter::host_string(std::string_view name, std::string_view bytes) {
  key(name).value(bytes);
  // For the bytes 61 FF under "file", "file" holds the letter a and U+FFFD, and "file_hex" holds
  // "61ff".
  if (!well_formed_utf8(bytes)) {
    std::string hex;
    for (const char c : bytes) {
      char digits[4];
      std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
      hex += digits;
    }
    key(std::string(name) + "_hex").value(hex);
  }
  return *this;
}

JsonWriter& JsonWriter::value(std::uint64_t number) {
  before_value();
  out_.append(std::to_string(number));
  return *this;
}

JsonWriter& JsonWriter::value(double number) {
  before_value();
  char text[32];
  // Fixed at four decimals: 1/3 is written as 0.3333.
  std::snprintf(text, sizeof text, "%.4f", number);
  out_.append(text);
  return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
  before_value();
  out_.append(flag ? "true" : "false");
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_.append("null");
  return *this;
}
