/*
 * Reads and rewrites the "Key: value" lines of a header. Lookups walk the text line by line and
 * return views into the caller's header, so those bytes must outlive the result. Setting fields
 * instead splits the header into owned lines, replaces or inserts one line per field, and joins
 * them into a new text. Both ways compare keys with the same helpers.
 */
#include "authoring/header_fields.h"

#include <iterator>

namespace tolk::authoring {
namespace {

// The index in this table is the key's rank, which decides where a missing field is inserted.
constexpr std::string_view kOrder[] = {
    "Project-Id-Version", "Report-Msgid-Bugs-To", "POT-Creation-Date", "PO-Revision-Date",
    "Last-Translator",    "Language-Team",        "Language",          "MIME-Version",
    "Content-Type",       "Content-Transfer-Encoding", "Plural-Forms",
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A carriage return is dropped only at the end, where a CRLF line leaves one.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (is_blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only ASCII letters are folded, whatever the locale: 'L' (0x4C) becomes 'l' (0x6C).
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 0x20);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 0x20);
    if (x != y) return false;
  }
  return true;
}

// The key of LINE ("Language" of "Language: de"), or "" when it has none.
std::string_view key_of(std::string_view line) {
  const size_t colon = line.find(':');
  return colon == std::string_view::npos ? std::string_view() : trim(line.substr(0, colon));
}

// Where KEY stands in the conventional order; -1 when it is not there.
int rank_of(std::string_view key) {
  for (size_t i = 0; i < std::size(kOrder); ++i)
    if (same_key(key, kOrder[i])) return static_cast<int>(i);
  return -1;
}

}  // namespace

std::string_view header_field(std::string_view header, std::string_view key, bool *found) {
  *found = false;
  for (size_t start = 0; start < header.size();) {
    size_t end = header.find('\n', start);
    if (end == std::string_view::npos) end = header.size();
    const std::string_view line = header.substr(start, end - start);
    // Moves on before the test below, since continue would otherwise read the same line forever.
    start = end + 1;
    if (!same_key(key_of(line), key)) continue;
    *found = true;
    // Splits at the first colon only, so the time in "2024-01-01 10:00+0000" stays whole.
    return trim(line.substr(line.find(':') + 1));
  }
  return {};
}

std::string_view header_charset(std::string_view header) {
  bool found = false;
  const std::string_view type = header_field(header, "Content-Type", &found);
  // Unlike the field's key, "charset=" is matched with its case.
  const size_t at = type.find("charset=");
  if (at == std::string_view::npos) return {};
  std::string_view charset = type.substr(at + 8);
  size_t end = 0;
  while (end < charset.size() && !is_blank(charset[end]) && charset[end] != ';') ++end;
  return charset.substr(0, end);
}

Text set_header_fields(std::string_view header, std::span<const HeaderField> fields) {
  Vec<Text> lines;
  // A final line feed adds no empty line: for "A: 1\n", start becomes 5, the size, and the loop
  // ends.
  for (size_t start = 0; start < header.size();) {
    size_t end = header.find('\n', start);
    if (end == std::string_view::npos) end = header.size();
    lines.emplace_back(header.substr(start, end - start));
    start = end + 1;
  }
  for (const HeaderField &field : fields) {
    Text line(field.key);
    line += ": ";
    line += field.value;
    size_t at = 0;
    while (at < lines.size() && !same_key(key_of(lines[at]), field.key)) ++at;
    if (at < lines.size()) {
      lines[at] = std::move(line);
      continue;
    }
    const int rank = rank_of(field.key);
    size_t after = 0;  // insert before this line
    // Adding Language (rank 6) to Project-Id-Version (0) and Content-Type (8) gives after = 1,
    // between the two. An unknown key has rank -1, so no line comes before it and it goes first.
    for (size_t i = 0; i < lines.size(); ++i) {
      const int r = rank_of(key_of(lines[i]));
      if (r >= 0 && r < rank) after = i + 1;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after), std::move(line));
  }
  Text out;
  for (const Text &line : lines) {
    out += line;
    out.push_back('\n');
  }
  return out;
}

}  // namespace tolk::authoring
