// Escaping of outside text (catalog strings, file names, environment values)
// before the CLI prints it, so that no control byte of a catalog ever reaches
// a terminal raw.  Printable ASCII and well-formed UTF-8 outside the control
// ranges pass; everything else becomes a C-style escape.
#ifndef TOLK_TOOLS_TEXT_ESCAPE_H
#define TOLK_TOOLS_TEXT_ESCAPE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolk_cli {

// Length of the well-formed UTF-8 sequence at the start of TEXT that encodes
// a character safe to show (no C1 control, no bidirectional override, no
// surrogate, no overlong form), or 0.
inline size_t safe_utf8_length(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length;
  uint32_t code;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3f);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool unsafe = code <= 0x9f ||                      // C1 controls
                      (code >= 0xd800 && code <= 0xdfff) ||  // surrogates
                      code > 0x10ffff ||
                      (code >= 0x200b && code <= 0x200f) ||  // zero-width, marks
                      (code >= 0x2028 && code <= 0x202e) ||  // separators, embeddings
                      (code >= 0x2066 && code <= 0x2069) ||  // isolates
                      code == 0xfeff;
  return overlong || unsafe ? 0 : length;
}

// TEXT with backslash, double quote and every unsafe byte escaped: \n \t \r
// \0 \\ \" by name, other bytes as \xHH.
inline std::string escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const size_t length = safe_utf8_length(text.substr(i));
      if (length != 0) {
        out.append(text.substr(i, length));
        i += length;
        continue;
      }
    }
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\0': out += "\\0"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (c >= 0x20 && c < 0x7f) {
          out.push_back(static_cast<char>(c));
        } else {
          out += "\\x";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0x0f]);
        }
    }
    ++i;
  }
  return out;
}

// TEXT escaped and between double quotes; "(none)" for NULL.
inline std::string quoted(const char *text) {
  if (text == nullptr) return "(none)";
  std::string out(1, '"');
  out += escape(text);
  out.push_back('"');
  return out;
}

// TEXT escaped, without quotes; "(none)" for NULL.
inline std::string plain(const char *text) {
  return text == nullptr ? std::string("(none)") : escape(text);
}

}  // namespace tolk_cli

#endif  // TOLK_TOOLS_TEXT_ESCAPE_H
