// tolk stats: how far each language is.  Counts each file's entries as
// translated, fuzzy or untranslated by the one rule of
// authoring/entry_state.h; a binary catalog holds translated entries only.
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/document.h"
#include "authoring/entry_state.h"
#include "authoring/source.h"
#include "catalog/catalog.h"
#include "catalog/image.h"
#include "common/bytes.h"
#include "tolk.h"
#include "tools/commands.h"
#include "tools/count_line.h"
#include "tools/file_io.h"
#include "tools/help.h"
#include "tools/options.h"
#include "tools/text_escape.h"

namespace {

using tolk::authoring::EntryCounts;
using tolk_cli::Opt;
using tolk_cli::escape;

constexpr const char kProgram[] = "tolk stats";

constexpr const char kUsage[] =
    "usage: tolk stats [--json] FILE...\n"
    "\n"
    "Counts the entries of each catalog source or binary catalog ('-' is\n"
    "standard input): translated, fuzzy (flagged fuzzy, whatever their forms\n"
    "hold) and untranslated (every form empty).  A plural entry counts once;\n"
    "the header and obsolete (#~) entries do not count.  A binary catalog\n"
    "holds translated entries only.  One line per file, FILE: T translated,\n"
    "F fuzzy, U untranslated, followed on a terminal by a bar of the\n"
    "translated (#) and fuzzy (~) shares and the translated percentage.\n"
    "\n"
    "  --json         an array of {\"file\", \"translated\", \"fuzzy\",\n"
    "                 \"untranslated\"} instead, file as given\n"
    "  -h, --help     this text\n"
    "  -V, --version  the version\n"
    "\n"
    "Exit status: 0 when every file was counted, 1 when a file cannot be read,\n"
    "has errors or is a damaged catalog (the others are still counted and\n"
    "shown), 2 on a usage error.\n";

// Number of cells between the brackets of the bar; the translated, fuzzy and remaining shares
// together fill exactly this many.
constexpr size_t kBarWidth = 20;

// One row of the result, kept until all files are read. The name is the operand's own pointer, not
// a copy, and stays as typed: JSON prints "-" as it is, while the text output turns it into a
// display name.
struct Counted {
  const char *file;
  EntryCounts counts;
};

// A binary catalog: its entries but the header, all translated.  False
// when the library would not read it.
bool count_catalog(const char *path, const tolk_cli::FileBytes &image, EntryCounts *counts) {
  tolk::CatalogLayout layout;
  // The order matters: || stops at the first failure, so the layout is read only from an image
  // that passed the check, and nothing below uses a layout that was not filled in.
  if (image.size() > UINT32_MAX ||
      !tolk::catalog_check_image(image.data(), image.size(), false, nullptr, nullptr) ||
      !tolk::catalog_read_layout(image.data(), image.size(), &layout, nullptr, nullptr)) {
    std::fprintf(stderr, "%s: %s: not a catalog the library reads (see 'tolk inspect')\n",
                 kProgram, escape(path).c_str());
    return false;
  }
  const char *ids = tolk::image_at(image.data(), image.size(), layout.identifiers_offset);
  for (uint32_t i = 0; i < layout.string_count; ++i) {
    uint32_t length = 0;
    // The header is the entry with the empty id, so a length of 0 leaves it out of the count.
    const char *id =
        tolk::descriptor_string(image.data(), image.size(), layout.swapped, ids, i, &length);
    // An entry outside the file is not there for the library either.
    if (id != nullptr && length != 0) counts->add(tolk::authoring::EntryState::kTranslated);
  }
  return true;
}

// A source: every active entry but the header.  False on an error of the
// source, which is reported.
bool count_source(const char *path, const tolk_cli::FileBytes &bytes, EntryCounts *counts) {
  auto doc = std::make_unique<tolk::authoring::Document>();
  std::vector<tolk::authoring::Diagnostic> diagnostics;
  // The document's strings point into the bytes read, so the caller's buffer has to outlive the
  // document.
  const bool ok = tolk::authoring::read_document(bytes.data(), bytes.size(), doc.get(), &diagnostics);
  // Indexed by the diagnostic's kind, so the words must stay in the order of that enumeration.
  static constexpr const char *kKinds[] = {"error", "warning", "note"};
  for (const auto &d : diagnostics)
    std::fprintf(stderr, "%s:%u:%u: %s: %s\n", escape(path).c_str(), d.line, d.column,
                 kKinds[d.kind], d.text.c_str());
  // Tested after the loop above, so diagnostics are shown whether or not the source could be read;
  // warnings alone do not decide the result.
  if (!ok) return false;
  for (const tolk::authoring::Entry &e : doc->entries) {
    if (!e.has_id || e.obsolete || e.is_header()) continue;
    // An entry flagged to stay empty is passed as translated even when its forms hold nothing, so
    // it is not taken for missing work.
    counts->add(tolk::authoring::entry_state(
        doc->fuzzy(e), doc->translated(e) || doc->has_flag(e, tolk::authoring::kKeepEmptyFlag)));
  }
  return true;
}

// Counts the file PATH ("-": standard input) into *COUNTS; false after
// reporting why it could not be counted.
bool count_file(const char *path, EntryCounts *counts) {
  tolk_cli::FileBytes bytes;
  std::string error;
  const char *name = tolk_cli::input_name(path);
  if (!tolk_cli::read_file(path, &bytes, &error)) {
    tolk_cli::file_error(kProgram, name, error);
    return false;
  }
  // The size test comes first because the magic word takes four bytes. Both byte orders are tried,
  // so a catalog written on a machine of the other order is recognised too; anything else, an
  // empty file included, goes to the source reader.
  const bool catalog = bytes.size() >= 4 && (tolk::load_word(bytes.data(), false) == tolk::kCatalogMagic ||
                                             tolk::load_word(bytes.data(), true) == tolk::kCatalogMagic);
  return catalog ? count_catalog(name, bytes, counts) : count_source(name, bytes, counts);
}

// TEXT as a JSON string: valid UTF-8 as it is, the rest escaped; a byte
// that is not UTF-8 becomes U+FFFD.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  // The loop has no step of its own: each branch must advance i by what it consumed, or the loop
  // would not end.
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (const size_t n = tolk_cli::safe_utf8_length(text.substr(i)); n != 0) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      // Only one byte is consumed, so a rejected sequence gives one replacement per byte and the
      // scan resumes at the next one.
      out += "\\ufffd";
      ++i;
    }
  }
  return out + "\"";
}

// Draws the shares in whole cells, rounded down. With 1 translated, 1 fuzzy and 1 untranslated,
// done is 20 / 3 = 6, rough is 40 / 3 - 6 = 7, 7 dots remain, and the percentage is 33.
std::string bar(const EntryCounts &c) {
  const uint64_t total = c.translated + c.fuzzy + c.untranslated;
  // A file with nothing to count gets no bar, which also keeps the divisions below from dividing
  // by zero.
  if (total == 0) return "";
  const size_t done = static_cast<size_t>(c.translated * kBarWidth / total);
  // The sum is rounded, then done is subtracted, so the two never exceed the width and fill it
  // when nothing is untranslated: 1 translated and 2 fuzzy give 6 + 14 = 20, where rounding each
  // alone would give 19.
  const size_t rough = static_cast<size_t>((c.translated + c.fuzzy) * kBarWidth / total) - done;
  // Whole percent, rounded down: 100 only when all are translated.
  const uint64_t percent = c.translated * 100 / total;
  char tail[16];
  std::snprintf(tail, sizeof tail, "] %3" PRIu64 "%%", percent);
  return "  [" + std::string(done, '#') + std::string(rough, '~') +
         std::string(kBarWidth - done - rough, '.') + tail;
}

}  // namespace

int tolk_stats(int argc, char **argv) {
  tolk_cli::ParsedArgs args;
  if (!tolk_cli::parse_args(argc, argv, 1, kProgram, {Opt::kJson, Opt::kHelp, Opt::kVersion},
                            &args))
    return 2;
  // A negative status means neither help nor version was asked for, and the run goes on.
  if (const int status = tolk_cli::take_help_and_version(args, kProgram, kUsage); status >= 0)
    return status;
  if (args.operands.empty()) return tolk_cli::usage_error(kProgram, "missing FILE");
  for (const char *file : args.operands)
    if (file[0] == '\0') return tolk_cli::usage_error(kProgram, "empty FILE name");

  // Every file is counted before anything is shown, so that running out
  // of memory leaves no partial output.
  std::vector<Counted> counted;
  // Cleared by a file that fails; that file gets no row, the others are still shown, and the exit
  // status becomes 1.
  bool all = true;
  try {
    for (const char *file : args.operands) {
      EntryCounts counts;
      if (count_file(file, &counts)) counted.push_back({file, counts});
      else all = false;
    }
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "%s: out of memory\n", kProgram);
    return 1;
  }

  std::string out;
  if (args.has(Opt::kJson)) {
    out = "[";
    for (size_t i = 0; i < counted.size(); ++i) {
      const EntryCounts &c = counted[i].counts;
      out += i == 0 ? "\n" : ",\n";
      out += "  {\"file\": " + json_string(counted[i].file) +
             ", \"translated\": " + std::to_string(c.translated) +
             ", \"fuzzy\": " + std::to_string(c.fuzzy) +
             ", \"untranslated\": " + std::to_string(c.untranslated) + "}";
    }
    // With no rows the opening bracket is closed at once, giving [], still a valid array.
    out += counted.empty() ? "]\n" : "\n]\n";
  } else {
    // The bar is for a person watching; piped or redirected output keeps the plain count line.
    const bool terminal = isatty(STDOUT_FILENO) == 1;
    for (const Counted &f : counted) {
      const EntryCounts &c = f.counts;
      out += escape(tolk_cli::input_name(f.file)) + ": " + tolk_cli::count_line(c) +
             (terminal ? bar(c) : "") + "\n";
    }
  }
  // The flush is part of the test because stdout is buffered: a full disk may show only when the
  // bytes are really written.
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "%s: cannot write the output: %s\n", kProgram, std::strerror(errno));
    return 1;
  }
  return all ? 0 : 1;
}
