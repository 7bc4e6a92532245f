// Locale alias file reader.  Each input becomes the alias file
// F:/usr/share/locale/locale.alias of a sandbox directory (UNIXROOT=F:),
// read into a fresh table.  An independent reading of the same bytes by the
// file's line rules says which aliases it holds; the fuzzer checks that
//  - every alias it finds (in its own letter case and in upper case) gives
//    one of the locale names the file lists for it;
//  - names that are no alias give nothing, and the file is read only once;
//  - with an allocation failing part way, lookups give a listed name or
//    nothing, later lookups find the alias and read the rest of the file,
//    and no entry is added twice;
//  - nothing is left allocated once the table is forgotten.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#define TOLK_NO_STANDARD_NAMES
#include "common/alloc.h"
#include "locale/alias.h"
#include "tolk.h"

namespace {

constexpr const char *kAliasFile = "F:/usr/share/locale/locale.alias";
constexpr size_t kLookedAt = 5119;

std::string folded(const std::string &s) {
  std::string out = s;
  for (char &c : out)
    if (std::isupper(static_cast<unsigned char>(c))) c = static_cast<char>(c + 0x20);
  return out;
}

// Alias (case folded) -> the locale names listed for it, and the order in
// which the aliases come.
struct Expected {
  std::map<std::string, std::set<std::string>> values;
  std::vector<std::string> aliases;
};

Expected read_by_the_rules(const std::string &bytes) {
  Expected out;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    size_t line_end = end == std::string::npos ? bytes.size() : end + 1;
    std::string line = bytes.substr(pos, std::min(line_end - pos, kLookedAt));
    pos = line_end;
    line = line.substr(0, line.find('\0'));  // a NUL ends what is parsed
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    size_t i = 0;
    while (i < line.size() && space(line[i])) ++i;
    if (i == line.size() || line[i] == '#') continue;
    size_t a = i;
    while (i < line.size() && !space(line[i])) ++i;
    std::string alias = line.substr(a, i - a);
    while (i < line.size() && space(line[i])) ++i;
    if (i == line.size()) continue;
    size_t v = i;
    while (i < line.size() && !space(line[i])) ++i;
    out.values[folded(alias)].insert(line.substr(v, i - v));
    out.aliases.push_back(alias);
  }
  return out;
}

void write_alias_file(const uint8_t *data, size_t size) {
  FILE *f = std::fopen(kAliasFile, "wb");
  if (!f) __builtin_trap();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

// The lookup of NAME agrees with the expected table.
void check(const Expected &expected, const std::string &name, bool may_be_missing) {
  const char *v = _nl_expand_alias(name.c_str());
  auto it = expected.values.find(folded(name));
  if (v == nullptr) {
    if (it != expected.values.end() && !may_be_missing) __builtin_trap();
    return;
  }
  if (it == expected.values.end() || it->second.count(v) == 0) __builtin_trap();
}

int64_t g_baseline = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  char dir[] = "/tmp/tolk-alias-fuzz-XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) __builtin_trap();
  mkdir("F:", 0755);
  mkdir("F:/usr", 0755);
  mkdir("F:/usr/share", 0755);
  mkdir("F:/usr/share/locale", 0755);
  setenv("UNIXROOT", "F:", 1);
  // The alias directory's value is stored once for the process.
  (void)_nl_expand_alias("warm-up");
  tolk::TEST_forget_alias_table();
  g_baseline = tolk::fault::live_blocks();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  const Expected expected = read_by_the_rules(bytes);
  write_alias_file(data, size);

  // A plain read, then lookups.
  tolk::TEST_forget_alias_table();
  const size_t few = std::min<size_t>(expected.aliases.size(), 8);
  for (size_t i = 0; i < few; ++i) {
    const std::string &alias = expected.aliases[i];
    check(expected, alias, false);
    std::string upper = alias;
    for (char &c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    check(expected, upper, false);
  }
  check(expected, "no-such-alias-\x01", false);
  if (tolk::TEST_alias_file_reads() != 1) __builtin_trap();
  if (tolk::TEST_alias_table_size() != expected.aliases.size()) __builtin_trap();

  // Again with an allocation failing part way through the read.
  if (size > 0 && !expected.aliases.empty()) {
    tolk::TEST_forget_alias_table();
    const std::string &last = expected.aliases.back();
    tolk::fault::fail_at(1 + data[0] % 16, (data[size - 1] & 1) != 0);
    check(expected, last, true);
    tolk::fault::reset();
    // A hit reads no further (LAST may also stand earlier in another letter
    // case); a miss reads the rest of the file, adding nothing twice.
    check(expected, last, false);
    std::string absent = "\x01" "absent";
    while (expected.values.count(folded(absent))) absent += 'x';
    check(expected, absent, false);
    if (tolk::TEST_alias_table_size() != expected.aliases.size()) __builtin_trap();
  }

  tolk::TEST_forget_alias_table();
  if (tolk::fault::live_blocks() != g_baseline) __builtin_trap();
  return 0;
}
