// A small JSON writer for `sfxtool list --json` and `create --map`: objects, arrays, strings and
// numbers, written in order with the commas and escapes they need. What it writes is always valid
// UTF-8: in a string, a byte that is not part of well-formed UTF-8 becomes U+FFFD; host names,
// which may hold such bytes, are written with host_string, which then adds their exact bytes in
// hex under the key with "_hex" behind it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);
  JsonWriter& value(std::string_view text);  // UTF-8 (see above for other bytes)
  // "key": the name as UTF-8, and when it is not well-formed UTF-8 also "key_hex": its bytes.
  JsonWriter& host_string(std::string_view key, std::string_view bytes);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(std::uint64_t number);
  JsonWriter& value(double number);
  JsonWriter& value(bool flag);
  JsonWriter& null();

  const std::string& text() const { return out_; }

 private:
  void before_value();
  void newline();

  std::string out_;
  std::vector<bool> first_;  // per open container: nothing written in it yet
  bool after_key_ = false;
};
