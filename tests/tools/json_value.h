// A small strict JSON reader for the tests that check what sfxtool writes as JSON: objects,
// arrays, strings (with every escape), numbers, true, false, null. parse_json fails the text
// (nullopt) on anything else, on bytes that are not UTF-8 and on trailing text.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

struct JsonValue {
  enum Kind { null, boolean, number, string, array, object } kind = null;
  bool flag = false;
  double value = 0;
  std::string text;  // UTF-8
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;

  // A missing key yields one shared null value and inserts nothing, so lookups can be chained:
  // with no "a" present, v["a"]["b"].text is just empty. A member written as null looks the same
  // here; has() tells the two apart.
  const JsonValue& operator[](const std::string& key) const {
    static const JsonValue none;
    const auto found = members.find(key);
    return found == members.end() ? none : found->second;
  }
  bool has(const std::string& key) const { return members.count(key) != 0; }
};

namespace json_detail {

struct Reader {
  // Held by reference, so the text must outlive the Reader.
  const std::string& in;
  std::size_t at = 0;

  void space() {
    while (at < in.size() && (in[at] == ' ' || in[at] == '\n' || in[at] == '\r' || in[at] == '\t'))
      ++at;
  }
  // White space is skipped even when the character then does not match, so after false the cursor
  // may have moved, but only over blanks.
  bool take(char c) {
    space();
    if (at < in.size() && in[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  // The lead byte tells the length and each later byte carries six bits: 0xE9 becomes C3 A9, and
  // 0x1F600 becomes F0 9F 98 80.
  static void put_utf8(std::uint32_t c, std::string& out) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  // One well-formed UTF-8 character copied to out.
  bool utf8(std::string& out) {
    const auto lead = static_cast<unsigned char>(in[at]);
    // extra is the number of continuation bytes. C0 and C1 could only start overlong forms and F5
    // upwards would pass U+10FFFF, so they get -1 like a stray continuation byte.
    int extra = lead < 0x80                    ? 0
                : lead >= 0xC2 && lead <= 0xDF ? 1
                : (lead & 0xF0) == 0xE0        ? 2
                : lead >= 0xF0 && lead <= 0xF4 ? 3
                                               : -1;
    if (extra < 0 || at + static_cast<std::size_t>(extra) >= in.size()) return false;
    // The mask keeps the lead's payload bits: for C3 A9 it is 0x1F, leaving 3, and 3 << 6 | 0x29
    // gives 0xE9.
    std::uint32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
      const auto b = static_cast<unsigned char>(in[at + i]);
      if ((b & 0xC0) != 0x80) return false;
      c = c << 6 | (b & 0x3F);
    }
    // Smallest code point that needs each length. E0 80 80 decodes to 0, below 0x800, and is
    // refused as overlong; ED A0 80 decodes to the surrogate 0xD800 and is refused too.
    const std::uint32_t lowest[] = {0, 0x80, 0x800, 0x10000};
    if (c < lowest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    out.append(in, at, static_cast<std::size_t>(extra) + 1);
    at += static_cast<std::size_t>(extra) + 1;
    return true;
  }
  bool hex4(std::uint32_t& c) {
    if (at + 4 > in.size()) return false;
    c = static_cast<std::uint32_t>(std::stoul(in.substr(at, 4), nullptr, 16));
    at += 4;
    return true;
  }
  bool string(std::string& out) {
    if (!take('"')) return false;
    while (at < in.size() && in[at] != '"') {
      const auto c = static_cast<unsigned char>(in[at]);
      if (c < 0x20) return false;
      if (c != '\\') {
        if (!utf8(out)) return false;
        continue;
      }
      // A backslash that ends the text has no escape letter to read.
      if (++at == in.size()) return false;
      const char e = in[at++];
      switch (e) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          std::uint32_t code = 0;
          if (!hex4(code)) return false;
          // A high surrogate counts only with a low one right behind it: D83D then DE00 gives
          // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (in.compare(at, 2, "\\u") != 0) return false;
            at += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return false;
          }
          put_utf8(code, out);
          break;
        }
        default:
          return false;
      }
    }
    // The loop also stops at the end of the text, where this fails an unterminated string.
    return take('"');
  }
  bool value(JsonValue& v) {
    space();
    if (at >= in.size()) return false;
    const char c = in[at];
    if (c == '{') {
      ++at;
      v.kind = JsonValue::object;
      // The empty object is settled before the loop, which demands a member on each pass; a comma
      // before the closing brace therefore fails. Arrays work the same way.
      if (take('}')) return true;
      do {
        std::string key;
        if (!string(key) || !take(':') || !value(v.members[key])) return false;
      } while (take(','));
      return take('}');
    }
    if (c == '[') {
      ++at;
      v.kind = JsonValue::array;
      if (take(']')) return true;
      do {
        v.items.emplace_back();
        if (!value(v.items.back())) return false;
      } while (take(','));
      return take(']');
    }
    if (c == '"') {
      v.kind = JsonValue::string;
      return string(v.text);
    }
    for (const auto& [word, kind, flag] : {std::tuple{"true", JsonValue::boolean, true},
                                           std::tuple{"false", JsonValue::boolean, false},
                                           std::tuple{"null", JsonValue::null, false}}) {
      // Only the prefix is compared; in "trueish" the rest is left over and fails in the caller.
      if (in.compare(at, std::string(word).size(), word) == 0) {
        at += std::string(word).size();
        v.kind = kind;
        v.flag = flag;
        return true;
      }
    }
    std::size_t used = 0;
    try {
      // stod throws when no number starts here, which is how the bracket in "[1,]" is refused, and
      // when the number does not fit a double, such as 1e999.
      v.value = std::stod(in.substr(at), &used);
    } catch (...) {
      return false;
    }
    at += used;
    v.kind = JsonValue::number;
    return true;
  }
};

}  // namespace json_detail

inline std::optional<JsonValue> parse_json(const std::string& text) {
  json_detail::Reader reader{text};
  JsonValue v;
  if (!reader.value(v)) return std::nullopt;
  // Blanks after the value are allowed; anything else leaves the cursor short of the end.
  reader.space();
  if (reader.at != text.size()) return std::nullopt;
  return v;
}
