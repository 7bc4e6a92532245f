// Writes authoring/plural_table.cpp: for every locale that ICU holds plural
// rules for, the rule for integer counts as a Plural-Forms expression that
// the library's own parser reads.  Run by scripts/generate-plural-table.sh;
// the table it writes is kept in the tree, so that neither the tools nor
// their users need ICU (tests/authoring/plural_table_test.cpp checks every
// rule against ICU's own choice of category).
//
// A CLDR rule gives each category (zero, one, two, few, many; other is
// what is left) a condition over the operands of a number: n (its absolute
// value), i (integer digits), v, w (counts of fraction digits), f, t
// (fraction digits), c, e (exponent).  For an integer count n = i and every
// other operand is 0, so each relation either is a test on n (or n mod M),
// or a constant.  A category that no integer reaches (Russian "other", for
// one) gets no form; the forms are the remaining categories in CLDR's
// order, which is the order catalogs have always used.
//
// Which categories integers reach is decided exactly: beyond the largest
// bound a relation on n itself names (C), the conditions depend on n only
// through n mod L, L the least common multiple of the moduli, so the counts
// 0 to C + L show every case.
#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/strenum.h>
#include <unicode/uclean.h>
#include <unicode/ulocdata.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kMaxCount = UINT32_MAX;  // a count is unsigned 32-bit

[[noreturn]] void die(const std::string &what) {
  std::fprintf(stderr, "generate: %s\n", what.c_str());
  std::exit(1);
}

// One relation on n (or n mod MODULUS when that is not 0), after the
// operands that are 0 for integers were folded away: true when n is in
// RANGES (inclusive, sorted, merged), or when it is not, for NEGATED.
struct Relation {
  uint64_t modulus = 0;
  bool negated = false;
  std::vector<std::pair<uint64_t, uint64_t>> ranges;

  uint64_t top() const { return modulus != 0 ? modulus - 1 : kMaxCount; }
  bool holds(uint64_t n) const {
    const uint64_t x = modulus != 0 ? n % modulus : n;
    bool in = false;
    for (const auto &[lo, hi] : ranges) in = in || (x >= lo && x <= hi);
    return in != negated;
  }
};

// Sorts and merges RANGES, clipped to [0, TOP].
void normalize(std::vector<std::pair<uint64_t, uint64_t>> *ranges, uint64_t top) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  std::sort(ranges->begin(), ranges->end());
  for (auto [lo, hi] : *ranges) {
    if (lo > top) continue;
    hi = std::min(hi, top);
    if (!out.empty() && lo <= out.back().second + 1)
      out.back().second = std::max(out.back().second, hi);
    else
      out.push_back({lo, hi});
  }
  *ranges = std::move(out);
}

// A condition for integers: either a constant, or any of the conjunctions
// (each a list of relations, all of which must hold).
struct Condition {
  std::optional<bool> constant;
  std::vector<std::vector<Relation>> any;

  bool holds(uint64_t n) const {
    if (constant) return *constant;
    for (const auto &all : any) {
      bool ok = true;
      for (const Relation &r : all) ok = ok && r.holds(n);
      if (ok) return true;
    }
    return false;
  }
};

// ---------------------------------------------------------------------------
// Reading a rule as ICU writes it ("one: i = 1 and v = 0", "n mod 10 in
// 2..4", "n not in 12..14", lists "3..4, 9"), and the source syntax too
// ("%", "=", "!=", "is", "within").

class RuleReader {
 public:
  explicit RuleReader(const std::string &text) : text_(text) {}

  Condition condition() {
    Condition c;
    bool any_true = false;
    skip();
    if (at_end()) return Condition{true, {}};
    for (;;) {
      std::vector<Relation> all;
      bool all_false = false;
      for (;;) {
        const std::optional<Relation> r = relation(&all_false);
        if (r) all.push_back(*r);
        if (!word("and")) break;
      }
      if (!all_false) {
        if (all.empty()) any_true = true;
        else c.any.push_back(std::move(all));
      }
      if (!word("or")) break;
    }
    skip();
    if (!at_end()) die("unexpected text in rule: " + text_);
    if (any_true) return Condition{true, {}};
    if (c.any.empty()) return Condition{false, {}};
    merge_alternatives(&c);
    return c;
  }

 private:
  void skip() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  bool at_end() const { return pos_ >= text_.size(); }
  bool word(const char *w) {
    skip();
    const size_t n = std::char_traits<char>::length(w);
    if (text_.compare(pos_, n, w) != 0) return false;
    const size_t after = pos_ + n;
    if (std::isalpha(static_cast<unsigned char>(w[0])) && after < text_.size() &&
        std::isalnum(static_cast<unsigned char>(text_[after])))
      return false;
    pos_ = after;
    return true;
  }
  uint64_t number() {
    skip();
    if (at_end() || !std::isdigit(static_cast<unsigned char>(text_[pos_])))
      die("expected a number in rule: " + text_);
    uint64_t v = 0;
    while (!at_end() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      v = v * 10 + static_cast<uint64_t>(text_[pos_++] - '0');
      if (v > (1ull << 40)) die("number too large in rule: " + text_);
    }
    if (!at_end() && text_[pos_] == '.' && (pos_ + 1 >= text_.size() || text_[pos_ + 1] != '.'))
      die("a decimal bound in rule: " + text_);
    return v;
  }

  // A relation; std::nullopt when it is a constant, which is true unless
  // *ALL_FALSE is set.
  std::optional<Relation> relation(bool *all_false) {
    skip();
    if (at_end()) die("expected an operand in rule: " + text_);
    const char operand = text_[pos_++];
    if (std::string("nifvtwce").find(operand) == std::string::npos)
      die(std::string("unknown operand '") + operand + "' in rule: " + text_);
    Relation r;
    if (word("mod") || word("%")) {
      r.modulus = number();
      if (r.modulus == 0) die("modulus 0 in rule: " + text_);
    }
    if (word("not")) {
      r.negated = true;
      if (!word("in") && !word("within")) die("expected 'in' after 'not': " + text_);
    } else if (word("!=")) {
      r.negated = true;
    } else if (word("is")) {
      r.negated = word("not");
    } else if (!word("in") && !word("within") && !word("=")) {
      die("expected a comparison in rule: " + text_);
    }
    do {
      const uint64_t lo = number();
      const uint64_t hi = word("..") ? number() : lo;
      if (hi < lo) die("empty range in rule: " + text_);
      r.ranges.push_back({lo, hi});
    } while (word(","));
    normalize(&r.ranges, r.top());
    if (operand != 'n' && operand != 'i') {
      // Zero for every integer.
      if (!r.holds(0)) *all_false = true;
      return std::nullopt;
    }
    // Always or never true (every value, or none, listed).
    const bool all = r.ranges.size() == 1 && r.ranges[0].first == 0 && r.ranges[0].second == r.top();
    if (all || r.ranges.empty()) {
      if ((all && r.negated) || (!all && !r.negated)) *all_false = true;
      return std::nullopt;
    }
    return r;
  }

  // Alternatives that are single relations on the same value become one
  // ("i = 0 or n = 1" is n in 0..1).
  static void merge_alternatives(Condition *c) {
    std::vector<std::vector<Relation>> out;
    for (auto &all : c->any) {
      if (all.size() == 1 && !all[0].negated) {
        auto same = std::find_if(out.begin(), out.end(), [&](const std::vector<Relation> &o) {
          return o.size() == 1 && !o[0].negated && o[0].modulus == all[0].modulus;
        });
        if (same != out.end()) {
          Relation &into = (*same)[0];
          into.ranges.insert(into.ranges.end(), all[0].ranges.begin(), all[0].ranges.end());
          normalize(&into.ranges, into.top());
          continue;
        }
      }
      out.push_back(std::move(all));
    }
    c->any = std::move(out);
  }

  const std::string &text_;
  size_t pos_ = 0;
};

// ---------------------------------------------------------------------------
// Writing a condition as an expression of the library's plural syntax.

// A piece of expression and how loosely it binds, to place parentheses.
struct Piece {
  enum Level { kAtom, kAnd, kOr } level;
  std::string text;
};

std::string value_of(const Relation &r) {
  return r.modulus != 0 ? "n%" + std::to_string(r.modulus) : "n";
}

Piece join(const std::vector<Piece> &pieces, Piece::Level level) {
  if (pieces.size() == 1) return pieces[0];
  const char *op = level == Piece::kAnd ? " && " : " || ";
  Piece out{level, ""};
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i != 0) out.text += op;
    // An alternative inside a conjunction needs its parentheses; a
    // conjunction inside an alternative gets them to be read easily.
    const bool wrap = pieces[i].level != Piece::kAtom && pieces[i].level != level;
    out.text += wrap ? "(" + pieces[i].text + ")" : pieces[i].text;
  }
  return out;
}

Piece render(const Relation &r) {
  const std::string x = value_of(r);
  std::vector<Piece> pieces;
  for (const auto &[lo, hi] : r.ranges) {
    const std::string l = std::to_string(lo), h = std::to_string(hi);
    if (!r.negated) {
      if (lo == hi) pieces.push_back({Piece::kAtom, x + " == " + l});
      else if (lo == 0) pieces.push_back({Piece::kAtom, x + " <= " + h});
      else if (hi == r.top()) pieces.push_back({Piece::kAtom, x + " >= " + l});
      else pieces.push_back({Piece::kAnd, x + " >= " + l + " && " + x + " <= " + h});
    } else {
      if (lo == hi) pieces.push_back({Piece::kAtom, x + " != " + l});
      else if (lo == 0) pieces.push_back({Piece::kAtom, x + " > " + h});
      else if (hi == r.top()) pieces.push_back({Piece::kAtom, x + " < " + l});
      else pieces.push_back({Piece::kOr, x + " < " + l + " || " + x + " > " + h});
    }
  }
  return join(pieces, r.negated ? Piece::kAnd : Piece::kOr);
}

Piece render(const Condition &c) {
  std::vector<Piece> alternatives;
  for (const auto &all : c.any) {
    std::vector<Piece> parts;
    for (const Relation &r : all) parts.push_back(render(r));
    alternatives.push_back(join(parts, Piece::kAnd));
  }
  return join(alternatives, Piece::kOr);
}

// ---------------------------------------------------------------------------

constexpr const char *kCategories[] = {"zero", "one", "two", "few", "many", "other"};

// The form the chain CHAIN gives N: the first whose condition holds, else
// the last.
size_t form_of(const std::vector<Condition> &chain, uint64_t n) {
  for (size_t k = 0; k < chain.size(); ++k)
    if (chain[k].holds(n)) return k;
  return chain.size();
}

// Drops from CHAIN each relation that an earlier form makes needless (in
// French, "n != 0" of many once one took 0 and 1): one at a time, kept out
// when no count from 0 to LAST (which shows every case) changes its form.
void simplify(std::vector<Condition> *chain, uint64_t last) {
  std::vector<size_t> forms(last + 1);
  for (uint64_t n = 0; n <= last; ++n) forms[n] = form_of(*chain, n);
  for (Condition &c : *chain) {
    for (auto &all : c.any) {
      for (size_t r = 0; r < all.size() && all.size() > 1;) {
        const Relation dropped = all[r];
        all.erase(all.begin() + static_cast<std::ptrdiff_t>(r));
        bool same = true;
        for (uint64_t n = 0; n <= last && same; ++n) same = form_of(*chain, n) == forms[n];
        if (same) continue;
        all.insert(all.begin() + static_cast<std::ptrdiff_t>(r), dropped);
        ++r;
      }
    }
  }
}

struct Row {
  std::string locale, name, iso3, forms, expression;
  size_t nplurals;
};

std::string utf8(const icu::UnicodeString &s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

Row make_row(const std::string &locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::PluralRules> rules(
      icu::PluralRules::forLocale(icu::Locale(locale.c_str()), UPLURAL_TYPE_CARDINAL, status));
  if (U_FAILURE(status)) die("no plural rules for " + locale);
  const std::string text = utf8(rules->getRules());

  // "keyword: condition; ..." in ICU's order, which is the order a number
  // is matched in; other takes what none matches.
  std::vector<std::pair<std::string, Condition>> conditions;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    start = end + 1;
    const size_t sample = part.find('@');
    if (sample != std::string::npos) part.resize(sample);
    const size_t colon = part.find(':');
    if (colon == std::string::npos) {
      if (part.find_first_not_of(" \t") != std::string::npos) die("no keyword in " + part);
      continue;
    }
    std::string keyword = part.substr(0, colon);
    keyword.erase(0, keyword.find_first_not_of(' '));
    keyword.erase(keyword.find_last_not_of(' ') + 1);
    if (std::find(std::begin(kCategories), std::end(kCategories), keyword) == std::end(kCategories))
      die(locale + ": unknown category " + keyword);
    if (keyword == "other") continue;
    const std::string condition_text = part.substr(colon + 1);
    conditions.push_back({keyword, RuleReader(condition_text).condition()});
  }

  // The largest bound on n itself and the period of the rest.
  uint64_t bound = 0, period = 1;
  for (const auto &[keyword, c] : conditions)
    for (const auto &all : c.any)
      for (const Relation &r : all) {
        if (r.modulus != 0) {
          period = std::lcm(period, r.modulus);
        } else {
          for (const auto &[lo, hi] : r.ranges) bound = std::max({bound, lo, hi == kMaxCount ? lo : hi});
        }
        if (period > 100000000) die(locale + ": period too long");
      }
  if (bound + period > kMaxCount) die(locale + ": bound too large");
  std::vector<bool> reached(std::size(kCategories));
  for (uint64_t n = 0; n <= bound + period; ++n) {
    const std::string *found = nullptr;
    for (const auto &[keyword, c] : conditions) {
      if (!c.holds(n)) continue;
      if (found != nullptr)
        die(locale + ": " + *found + " and " + keyword + " overlap at " + std::to_string(n));
      found = &keyword;
    }
    const std::string category = found != nullptr ? *found : "other";
    reached[std::find(std::begin(kCategories), std::end(kCategories), category) -
            std::begin(kCategories)] = true;
  }

  Row row;
  row.locale = locale;
  icu::UnicodeString name;
  icu::Locale(locale.c_str()).getDisplayName(icu::Locale::getEnglish(), name);
  row.name = utf8(name);
  row.iso3 = icu::Locale(locale.c_str()).getISO3Language();
  std::vector<Condition> chain;  // the condition of each form but the last
  for (size_t k = 0; k < std::size(kCategories); ++k) {
    if (!reached[k]) continue;
    if (!row.forms.empty()) row.forms += ' ';
    row.forms += kCategories[k];
    const auto c = std::find_if(conditions.begin(), conditions.end(),
                                [&](const auto &p) { return p.first == kCategories[k]; });
    chain.push_back(c != conditions.end() ? c->second : Condition{});
  }
  row.nplurals = chain.size();
  chain.pop_back();
  for (const Condition &c : chain)
    if (c.constant || c.any.empty()) die(locale + ": a form without a condition of its own");
  simplify(&chain, bound + period);
  std::vector<const Condition *> by_form;
  for (const Condition &c : chain) by_form.push_back(&c);
  // The last form is what no earlier one takes; each earlier one is tested
  // in turn.  Two forms whose first is one relation: its negation.
  if (row.nplurals == 1) {
    row.expression = "0";
  } else if (row.nplurals == 2 && by_form[0]->any.size() == 1 && by_form[0]->any[0].size() == 1) {
    Relation r = by_form[0]->any[0][0];
    r.negated = !r.negated;
    row.expression = "(" + render(r).text + ")";
  } else {
    std::string e;
    for (size_t k = 0; k + 1 < row.nplurals; ++k) {
      e += render(*by_form[k]).text + " ? " + std::to_string(k) + " : ";
    }
    row.expression = "(" + e + std::to_string(row.nplurals - 1) + ")";
  }
  return row;
}

std::string quoted(const std::string &s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::StringEnumeration> locales(icu::PluralRules::getAvailableLocales(status));
  if (U_FAILURE(status)) die("cannot list the locales");
  std::vector<std::string> names;
  while (const char *name = locales->next(nullptr, status)) {
    if (std::string(name) != "root") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  locales.reset();

  UVersionInfo icu_version, cldr_version;
  u_getVersion(icu_version);
  ulocdata_getCLDRVersion(cldr_version, &status);
  char icu_text[U_MAX_VERSION_STRING_LENGTH], cldr_text[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(icu_version, icu_text);
  u_versionToString(cldr_version, cldr_text);

  std::printf(
      "// The plural rule of every locale CLDR has one for, for integer counts, as\n"
      "// the Plural-Forms of a catalog header.  Written by\n"
      "// scripts/generate-plural-table.sh from ICU %s (CLDR %s); do not edit.\n"
      "// The forms are the categories integers reach, in CLDR's order (zero, one,\n"
      "// two, few, many, other).\n"
      "#include \"authoring/plural_rules.h\"\n"
      "\n"
      "namespace tolk::authoring {\n"
      "\n"
      "const char kPluralTableIcuVersion[] = \"%s\";\n"
      "\n"
      "// locale, English name, three-letter code, nplurals, forms, plural\n"
      "// expression; by locale.\n"
      "const PluralRule kPluralTable[] = {\n",
      icu_text, cldr_text, icu_text);
  for (const std::string &name : names) {
    const Row row = make_row(name);
    std::printf("    {%s, %s, %s, %zu, %s,\n     %s},\n", quoted(row.locale).c_str(),
                quoted(row.name).c_str(), quoted(row.iso3).c_str(), row.nplurals,
                quoted(row.forms).c_str(),
                quoted(row.expression).c_str());
  }
  std::printf(
      "};\n"
      "\n"
      "const size_t kPluralTableSize = sizeof kPluralTable / sizeof kPluralTable[0];\n"
      "\n"
      "}  // namespace tolk::authoring\n");
  u_cleanup();
  return std::fflush(stdout) == 0 ? 0 : 1;
}
