#include "authoring/source_writer.h"

#include <cstdio>

namespace tolk::authoring {
namespace {

// Appends the escaped form of the byte C.
void escape_byte(Text *out, unsigned char c) {
  switch (c) {
    case '\n': out->append("\\n"); return;
    case '\t': out->append("\\t"); return;
    case '\r': out->append("\\r"); return;
    case '\a': out->append("\\a"); return;
    case '\b': out->append("\\b"); return;
    case '\f': out->append("\\f"); return;
    case '\v': out->append("\\v"); return;
    case '\\': out->append("\\\\"); return;
    case '"': out->append("\\\""); return;
    default: break;
  }
  // Always three digits, so that a digit after it cannot join it.
  const char octal[5] = {'\\', static_cast<char>('0' + (c >> 6)),
                         static_cast<char>('0' + ((c >> 3) & 7)),
                         static_cast<char>('0' + (c & 7)), '\0'};
  out->append(octal);
}

// Bytes written as they are inside a quoted string.
constexpr bool plain_byte(unsigned char c) {
  return c >= 0x20 && c != 0x7f && c != '\\' && c != '"';
}

// Appends VALUE escaped: runs of plain bytes at once.
void escape_into(Text *out, std::string_view value) {
  size_t i = 0;
  while (i < value.size()) {
    size_t run = i;
    while (run < value.size() && plain_byte(static_cast<unsigned char>(value[run]))) ++run;
    out->append(value.data() + i, run - i);
    if (run == value.size()) break;
    escape_byte(out, static_cast<unsigned char>(value[run]));
    i = run + 1;
  }
}

// The end of the first line of ESCAPED at or after FROM (a place between
// two escapes) that ends in an escaped line feed: just after that \n, or
// the size when there is none.
size_t line_feed_end(const Text &escaped, size_t from) {
  for (size_t i = from; i + 1 < escaped.size(); ++i) {
    if (escaped[i] != '\\') continue;
    if (escaped[i + 1] == 'n') return i + 2;
    ++i;  // the escaped byte
  }
  return escaped.size();
}

}  // namespace

void write_string(Text *out, Text *scratch, std::string_view prefix, std::string_view keyword,
                  std::string_view value) {
  Text &escaped = *scratch;
  escaped.clear();
  const size_t newline = value.find('\n');
  const bool inner_newline = newline != std::string_view::npos && newline + 1 < value.size();
  escape_into(&escaped, value);
  if (!inner_newline && prefix.size() + keyword.size() + 3 + escaped.size() <= kSourceWidth) {
    out->append(prefix);
    out->append(keyword);
    out->append(" \"");
    out->append(escaped);
    out->append("\"\n");
    return;
  }
  out->append(prefix);
  out->append(keyword);
  out->append(" \"\"\n");
  const size_t room = kSourceWidth > prefix.size() + 3 ? kSourceWidth - prefix.size() - 2 : 1;
  // The next line feed is looked for once per line that ends in one, from
  // where the last search stopped: linear in the length.
  size_t feed = line_feed_end(escaped, 0);
  size_t start = 0;
  while (start < escaped.size()) {
    if (feed <= start) feed = line_feed_end(escaped, start);
    size_t end = feed;
    if (end - start > room) {
      // Break after the last space that fits, else at the width, never
      // inside an escape.
      size_t cut = 0, last_space = 0;
      for (size_t i = start; i < end && i - start < room;) {
        size_t len = 1;
        if (escaped[i] == '\\') len = (escaped[i + 1] >= '0' && escaped[i + 1] <= '7') ? 4 : 2;
        if (i + len - start > room) break;
        i += len;
        cut = i;
        if (escaped[i - 1] == ' ' && len == 1) last_space = i;
      }
      end = last_space > start ? last_space : (cut > start ? cut : start + 1);
    }
    out->append(prefix);
    out->push_back('"');
    out->append(escaped, start, end - start);
    out->append("\"\n");
    start = end;
  }
}

void write_comment(Text *out, Comment::Kind kind, std::string_view text) {
  out->append(comment_marker(kind));
  // A translator's comment that begins with another line's mark ("~" of
  // "#~ #~ ..." inside an obsolete entry, or "|", ".", ":", ",") would
  // read back as that line: a blank keeps it a comment.
  // A NUL byte, which no comment can mean, is left out: on the first
  // line it would make the file read as a wide encoding.
  if (kind == Comment::kTranslator) {
    const size_t first = text.find_first_not_of('\0');
    if (first != std::string_view::npos &&
        std::string_view("~|.:,").find(text[first]) != std::string_view::npos)
      out->push_back(' ');
  }
  for (std::string_view rest = text; !rest.empty();) {
    const size_t nul = rest.find('\0');
    out->append(rest.substr(0, nul));
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  }
  out->push_back('\n');
}

void write_entry(Text *out, Text *scratch, const Document &doc, const Entry &e) {
  for (const Comment &c : doc.comments_of(e)) write_comment(out, c.kind, c.text);
  if (!e.has_id) return;
  const std::string_view previous = e.obsolete ? "#~| " : "#| ";
  if (e.has_previous_context)
    write_string(out, scratch, previous, "msgctxt", e.previous_context);
  if (e.has_previous_id) write_string(out, scratch, previous, "msgid", e.previous_id);
  if (e.has_previous_plural)
    write_string(out, scratch, previous, "msgid_plural", e.previous_plural);
  const std::string_view prefix = e.obsolete ? "#~ " : "";
  if (e.has_context) write_string(out, scratch, prefix, "msgctxt", e.context);
  write_string(out, scratch, prefix, "msgid", e.id);
  const auto forms = doc.forms_of(e);
  if (!e.has_plural) {
    write_string(out, scratch, prefix, "msgstr", forms.empty() ? std::string_view() : forms[0]);
    return;
  }
  write_string(out, scratch, prefix, "msgid_plural", e.plural);
  for (size_t i = 0; i < forms.size(); ++i) {
    char keyword[32];
    std::snprintf(keyword, sizeof keyword, "msgstr[%zu]", i);
    write_string(out, scratch, prefix, keyword, forms[i]);
  }
}

void write_document(Text *out, const Document &doc) {
  Text scratch;
  for (size_t i = 0; i < doc.entries.size(); ++i) {
    if (i != 0) out->push_back('\n');
    write_entry(out, &scratch, doc, doc.entries[i]);
  }
}

}  // namespace tolk::authoring
