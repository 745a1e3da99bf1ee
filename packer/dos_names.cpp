// DOS 8.3 names: validity, code page 437 conversions and the mapping of host names.
#include "packer/dos_names.h"

#include <stdexcept>

#include "archive/names.h"
#include "host/text/cp437.h"

namespace dos_names {
namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(to_upper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

unsigned char to_lower(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
  switch (c) {
    case 0x80:
      return 0x87;  // Ç ç
    case 0x8E:
      return 0x84;  // Ä ä
    case 0x8F:
      return 0x86;  // Å å
    case 0x90:
      return 0x82;  // É é
    case 0x92:
      return 0x91;  // Æ æ
    case 0x99:
      return 0x94;  // Ö ö
    case 0x9A:
      return 0x81;  // Ü ü
    case 0xA5:
      return 0xA4;  // Ñ ñ
    case 0xE4:
      return 0xE5;  // Σ σ
    case 0xE8:
      return 0xED;  // Φ φ
    default:
      return c;
  }
}

std::optional<std::string> utf8_to_cp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  const char* p = utf8.data();
  const char* end = p + utf8.size();
  while (p < end) {
    const int byte = cp437::from_unicode(cp437::take_utf8(p, end));
    if (byte < 0) return std::nullopt;
    out.push_back(static_cast<char>(byte));
  }
  return out;
}

std::string cp437_to_utf8(std::string_view text, bool glyphs) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    char buffer[4];
    const std::size_t n =
        cp437::put_utf8(cp437::to_unicode(static_cast<std::uint8_t>(ch), glyphs), buffer);
    out.append(buffer, n);
  }
  return out;
}

std::string shorten(std::string_view host_name) {
  // Character by character into code page 437, upper case; what DOS cannot hold becomes '_'.
  std::string chars;
  const char* p = host_name.data();
  const char* end = p + host_name.size();
  while (p < end) {
    const int byte = cp437::from_unicode(cp437::take_utf8(p, end));
    const auto c =
        byte < 0 ? static_cast<unsigned char>('_') : to_upper(static_cast<unsigned char>(byte));
    chars.push_back(c == '.' || dos_name_allows(c) ? static_cast<char>(c) : '_');
  }

  // Leading dots (hidden files on this host) carry no base; the last dot separates the extension
  // and any other dot becomes '_'.
  const std::size_t first = chars.find_first_not_of('.');
  chars.erase(0, first == std::string::npos ? chars.size() : first);
  const std::size_t dot = chars.rfind('.');
  std::string base = chars.substr(0, dot);
  std::string extension = dot == std::string::npos ? std::string() : chars.substr(dot + 1);
  for (char& c : base) {
    if (c == '.') c = '_';
  }
  if (base.size() > BASE_MAX) base.resize(BASE_MAX);
  if (extension.size() > EXTENSION_MAX) extension.resize(EXTENSION_MAX);
  if (base.empty()) base = "_";
  std::string name = extension.empty() ? base : base + "." + extension;
  if (is_device_name(name)) {
    base += "_";
    name = extension.empty() ? base : base + "." + extension;
  }
  return name;
}

Mapped DirectoryNames::map(std::string_view host_name) {
  const std::string wanted = shorten(host_name);
  const std::optional<std::string> as_is = utf8_to_cp437(host_name);
  bool changed = !as_is || upper(*as_is) != wanted;
  std::string name = wanted;
  if (taken_.count(name) != 0) {
    // "~N" replaces the end of the base, N counting up from 1 until the name is free.
    const std::size_t dot = wanted.find('.');
    const std::string base = wanted.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : wanted.substr(dot);
    for (unsigned n = 1;; ++n) {
      const std::string suffix = "~" + std::to_string(n);
      // One character of the base always stays.
      if (suffix.size() >= BASE_MAX) throw std::length_error("too many names alike: " + wanted);
      name = base.substr(0, BASE_MAX - suffix.size()) + suffix + extension;
      if (taken_.count(name) == 0) break;
    }
    changed = true;
  }
  taken_.insert(name);
  return {name, changed};
}

bool DirectoryNames::claim(const std::string& dos_name) {
  return taken_.insert(upper(dos_name)).second;
}

}  // namespace dos_names
