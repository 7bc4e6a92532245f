// The message extractor: finds the messages a C or C++ program marks for
// translation (the literal arguments of its keyword calls, see
// authoring/keywords.h) and gathers them into the entries of a template.
//
// A call is a name (a keyword, see authoring/keywords.h) and its '(',
// with blanks, line ends and at most one comment between them.
//
// One entry per (context, message), with every place it is used, in the
// order the messages first appear (or sorted by place), each with:
//  - the comment just before its call, when --add-comments asks for it:
//    the comment block (consecutive comments) that ends before the
//    keyword with no ';', '{' or '}' between; a comment after code on its
//    own line serves that line only.  With a tag, the block's lines from
//    the first that begins with the tag on;
//  - the flag c-format when the message (or its plural) reads as a printf
//    format, or when the call is the format argument of the printf family
//    (printf(_("...")), fprintf(stderr, _("...")), ...) or of a function
//    named with add_format_argument; the marker "tolk:no-c-format" in that
//    comment before the call says it is not a format (flag no-c-format),
//    "tolk:c-format" that it is one.  Marker lines are not copied.
//
// Problems are diagnostics with file, line and column: errors (invalid
// UTF-8 in a message or in a comment taken, an escape that makes no byte,
// one message given two different plurals: the error points at the
// second place, a note at the first) and warnings (a wide or UTF-16/32
// literal, which is no message; a macro between literals, which makes the
// message differ from platform to platform; an empty message; a NUL byte
// in a message, where the program's string ends; an unterminated literal
// or comment).  A call whose message arguments are not all literals is
// skipped without a word.
//
// Memory comes from the library's allocator: an exhausted allocation
// throws std::bad_alloc.
#ifndef TOLK_AUTHORING_EXTRACT_H
#define TOLK_AUTHORING_EXTRACT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "authoring/document.h"
#include "authoring/keywords.h"
#include "authoring/mem_containers.h"
#include "authoring/source.h"

namespace tolk::authoring {

// The marker comments that set a message's format flag.
constexpr std::string_view kNoCFormatMarker = "tolk:no-c-format";
constexpr std::string_view kCFormatMarker = "tolk:c-format";

struct ExtractDiagnostic {
  uint32_t file;  // index of the file (Extractor::file_name)
  uint32_t line, column;
  Diagnostic::Kind kind;
  std::string text;
};

// What goes into the template's header entry.
struct TemplateHeader {
  std::string_view package_name;     // "" for the placeholder PACKAGE
  std::string_view package_version;  // "" for the placeholder VERSION
  std::string_view bugs_address;     // Report-Msgid-Bugs-To
  std::string_view creation_date;    // "YYYY-MM-DD HH:MM+ZZZZ"
};

// "YYYY-MM-DD HH:MM+ZZZZ" for SECONDS after the epoch: in UTC when UTC is
// true (a reproducible date, from SOURCE_DATE_EPOCH), else in local time
// with its offset.
std::string template_date(int64_t seconds, bool utc);

class Extractor {
 public:
  Extractor();
  Extractor(const Extractor &) = delete;
  Extractor &operator=(const Extractor &) = delete;
  ~Extractor();

  // Keywords: the defaults, then each added one (a keyword of the same
  // name replaces the earlier one).  Call before the first extract().
  void add_default_keywords();
  void add_keyword(std::string_view name, KeywordShape shape);
  // Argument ARGUMENT of NAME is (C_FORMAT true) or is never (false) a
  // printf format; the printf family is known already.
  void add_format_argument(std::string_view name, uint8_t argument, bool c_format);
  // Translator comments: ON takes the comment before each call; TAG, when
  // not empty, only a comment that begins with it.
  void set_comments(bool on, std::string_view tag);

  // Lexes every token everywhere instead of skipping, outside the calls
  // of interest, what cannot change the result: slower, the same
  // template (a check for tests and fuzzers).
  void set_full_walk(bool on);

  // Extracts the messages of the SIZE bytes of UTF-8 source at DATA (below
  // 4 GiB), naming the file NAME in references and diagnostics.  The bytes
  // may be released afterwards.
  void extract(std::string_view name, const char *data, size_t size);
  // Reports a problem of a file that could not be read (line 0).
  void fail_file(std::string_view name, std::string text);

  const Vec<ExtractDiagnostic> &diagnostics() const { return diagnostics_; }
  std::string_view file_name(uint32_t index) const { return files_[index]; }
  bool failed() const { return errors_ != 0; }
  size_t error_count() const { return errors_; }
  size_t message_count() const;

  // Fills DOCUMENT (new and empty) with the template: the header entry
  // (flagged fuzzy), then one entry per message, in order of first
  // appearance or, with SORT_BY_FILE, by the file name and line of the
  // first place (the places of each sorted too).  LOCATIONS false leaves
  // out the "#:" references.  The document's strings may point into the
  // extractor, which must outlive it.
  void write_template(const TemplateHeader &header, bool sort_by_file, bool locations,
                      Document *document);
  // The same template as text (what write_document() makes of that
  // document), handed to SINK in pieces of some tens of kilobytes, in
  // order, as they are made: a large template is never held whole, nor
  // the reference lines of a message of many places.  Stops at the first
  // piece SINK refuses (returns false), and returns false.
  bool write_template(const TemplateHeader &header, bool sort_by_file, bool locations,
                      const std::function<bool(std::string_view)> &sink);

 private:
  struct State;
  std::unique_ptr<State> state_;
  Vec<Text> files_;
  Vec<ExtractDiagnostic> diagnostics_;
  size_t errors_ = 0;
  friend struct ExtractRun;
  friend struct TemplateWriter;
};

}  // namespace tolk::authoring

#endif  // TOLK_AUTHORING_EXTRACT_H
