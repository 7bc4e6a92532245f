/*
 * Compares a header's text with what the library's own reader takes from it, and reports where the
 * two part ways or where the library could not use the result. The entry point makes a
 * NUL-terminated copy, runs the reader on it, then checks the charset and after it the plural
 * forms. The reader's results are pointers into that copy, so the checks subtract its base to turn
 * them into offsets, and the copy must outlive both. Problems go out through the report callback,
 * while the returned facts cover only the plural forms.
 */
#include "authoring/header_check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "authoring/mem_containers.h"
#include "authoring/rule_diagnosis.h"
#include "catalog/catalog.h"
#include "common/alloc.h"
#include "platform/platform.h"
#include "plural/plural.h"
#include "tolk.h"

namespace tolk::authoring {
namespace {

// NAME in quotes, its control bytes and quotes escaped, for a message.
std::string quoted(std::string_view name) {
  std::string out = "'";
  for (const char c : name) {
    // Where char is signed, a UTF-8 byte of 0x80 or more is negative and would pass for a control
    // byte below 0x20; the unsigned copy lets it through unchanged.
    const unsigned char b = static_cast<unsigned char>(c);
    if (c == '\r') out += "\\r";
    else if (c == '\'' || c == '\\') (out += '\\') += c;
    else if (b < 0x20 || b == 0x7f) {
      // Four characters and the NUL are written at most: a line feed becomes \x0a.
      char shown[8];
      std::snprintf(shown, sizeof shown, "\\x%02x", b);
      out += shown;
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Whether this system's converter turns NAME into UTF-8, as the library
// will ask it to (into the user's charset, which is UTF-8 here or not: a
// name it does not know fails for every target).
bool converter_knows(std::string_view name) {
  // A string_view need not end in a NUL, which c_str() of the copy supplies.
  const Text from(name);
  void *converter = tolk::platform::open_converter("UTF-8", from.c_str());
  if (converter == tolk::platform::no_converter()) return false;
  tolk::platform::close_converter(converter);
  return true;
}

constexpr std::string_view kCharsetKey = "charset=";

// Finds the charset twice, once on the Content-Type line and once as the library did, and warns
// when the places differ. Every report here is a warning, so a bad charset alone does not forbid
// writing the catalog.
void check_charset(std::string_view seen, const HeaderEntry &library, const char *base,
                   const HeaderReport &report,
                   const std::function<std::string(size_t)> &place) {
  const size_t type = seen.find("Content-Type:");
  // The charset the Content-Type line names, read as the library reads one.
  size_t line_charset = std::string_view::npos;
  std::string_view line_name;
  if (type != std::string_view::npos) {
    // On a last line without a line feed, find() gives npos; the count is then still huge and
    // substr() cuts it to the end of the text.
    const std::string_view line = seen.substr(type, seen.find('\n', type) - type);
    const size_t key = line.find(kCharsetKey);
    if (key != std::string_view::npos) {
      line_charset = type + key + kCharsetKey.size();
      const std::string_view rest = seen.substr(line_charset);
      line_name = rest.substr(0, rest.find_first_of(" \t\n"));
    }
  }
  if (type == std::string_view::npos)
    report(false, std::string_view::npos,
           "the header has no Content-Type line (\"Content-Type: text/plain; charset=UTF-8\")");
  // With no charset pointer there is no offset to compute below, so this must return first. A
  // missing Content-Type line was reported above and gets no second warning.
  if (library.charset == nullptr) {
    if (type != std::string_view::npos)
      report(false, type,
             "the header's Content-Type line names no charset: the library will not "
             "convert the translations");
    return;
  }
  const size_t at = static_cast<size_t>(library.charset - base);
  const std::string_view name(library.charset, library.charset_length);
  if (type != std::string_view::npos && at != line_charset) {
    // The offset steps back over "charset=" so that the report points at the key, not at the name.
    report(false, at - kCharsetKey.size(),
           "the library takes the charset " + quoted(name) + " from here, " +
               (line_charset == std::string_view::npos
                    ? std::string("and the Content-Type line names none")
                    : "not " + quoted(line_name) + " of the Content-Type line at " +
                          place(type)));
  }
  // An empty name has no byte to point at, so the key is shown, and the converter is not asked
  // about it.
  if (name.empty()) {
    report(false, at - kCharsetKey.size(),
           "charset= names no charset: the library will not convert the translations as meant");
  } else if (!converter_knows(name)) {
    report(false, at,
           "the charset " + quoted(name) +
               " is unknown to this system's converter: the library will not convert the "
               "translations");
  }
}

// Each failing path returns the facts with rule false and nplurals 2, the default rule's count;
// only a rule that parses changes them.
HeaderFacts check_plural_forms(std::string_view seen, const HeaderEntry &library,
                               const char *base, const HeaderReport &report,
                               const std::function<std::string(size_t)> &place) {
  HeaderFacts facts;
  // This cannot match inside "nplurals=", where an s stands between "plural" and the equals sign.
  const size_t rule = seen.find("plural=");
  const size_t count = seen.find("nplurals=");
  facts.plural_forms = rule != std::string_view::npos || count != std::string_view::npos;
  if (!facts.plural_forms) return facts;
  // Where the library reads a key that the Plural-Forms line also holds,
  // the line is not what the catalog means.
  if (const size_t line = seen.find("Plural-Forms:"); line != std::string_view::npos) {
    const size_t end = std::min(seen.find('\n', line), seen.size());
    const std::string_view held = seen.substr(line, end - line);
    // Warns only when the first occurrence of a key lies outside the line while the line holds
    // that key as well.
    for (const auto &[at, key] : {std::pair{count, "nplurals="}, std::pair{rule, "plural="}}) {
      if (at != std::string_view::npos && (at < line || at >= end) &&
          held.find(key) != std::string_view::npos)
        report(false, at,
               std::string("the library takes ") + key + " from here, not from the Plural-Forms "
               "line at " + place(line));
    }
  }
  if (rule == std::string_view::npos || count == std::string_view::npos) {
    // At least one of the two keys was found, so this picks an offset that exists.
    report(false, rule != std::string_view::npos ? rule : count,
           "the header's Plural-Forms needs both nplurals= and plural=: the library "
           "uses its default rule (n != 1, 2 forms)");
    return facts;
  }
  // The library reads the count as an unsigned number after white space;
  // anything but digits there (a sign, nothing) or 0 is no count.
  size_t digits = count + 9;
  while (digits < seen.size() && std::isspace(static_cast<unsigned char>(seen[digits]))) ++digits;
  // The test for a null plural_rule also guards the pointer subtraction further down.
  const bool is_number =
      library.plural_rule != nullptr && digits < seen.size() && std::isdigit(static_cast<unsigned char>(seen[digits]));
  if (!is_number || library.plural_count == 0) {
    report(true, count, "nplurals= is not followed by a number of forms (1 or more)");
    return facts;
  }
  const size_t start = static_cast<size_t>(library.plural_rule - base);
  // The rule ends at a semicolon, a line feed or the NUL, whichever comes first; one of exactly
  // the maximum length is still accepted.
  const size_t rule_length = std::strcspn(library.plural_rule, ";\n");
  if (rule_length > tolk::kPluralRuleMaxLength) {
    // Seven is the length of "plural=", so the report points at the key.
    report(true, start - 7,
           "the plural rule does not parse: it is longer than " +
               std::to_string(tolk::kPluralRuleMaxLength) + " bytes, the most the library reads");
    return facts;
  }
  plural_parse_context context{library.plural_rule, nullptr};
  // 0 means a parsed tree, 2 means nesting too deep, and any other result goes on to the
  // diagnosis.
  const int32_t parsed = gettextparse__(&context);
  if (parsed == 0) {
    // The parse only proves that the rule is usable; the tree is not kept, so it is freed here.
    gettext_free_exp__(context.tree);
    facts.rule = true;
    facts.nplurals = library.plural_count;
    return facts;
  }
  // The parser cannot tell exhausted memory from a bad rule; a failing
  // allocation here says which it was.
  void *probe = tolk::mem::alloc(64);
  if (probe == nullptr) throw std::bad_alloc();
  tolk::mem::release(probe);
  if (parsed == 2) {
    report(true, start - 7, "the plural rule is nested too deeply");
    return facts;
  }
  // The diagnosis counts offsets from the start of the rule; adding start makes them offsets in
  // the header, which is what place expects.
  const RuleDiagnosis why = diagnose_plural_rule(
      library.plural_rule, [&](size_t offset) { return place(start + offset); });
  // Without a pinned offset the report falls back to the start of the rule.
  if (why.pinned)
    report(true, start + why.offset, "the plural rule does not parse: " + why.text);
  else
    report(true, start, why.text);
  return facts;
}

}  // namespace

HeaderFacts check_header_text(std::string_view text, const HeaderReport &report,
                              const std::function<std::string(size_t)> &place) {
  // The reader needs a NUL-terminated string, and its pointers stay valid only while this copy
  // lives.
  const Text copy(text);
  const HeaderEntry library = tolk::read_header_text(copy.c_str());
  const std::string_view seen(copy.c_str());  // up to a NUL, as the library sees it
  check_charset(seen, library, copy.c_str(), report, place);
  return check_plural_forms(seen, library, copy.c_str(), report, place);
}

}  // namespace tolk::authoring
