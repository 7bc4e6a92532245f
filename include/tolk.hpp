// tolk.hpp - the tolk calls for C++17 and later.
//
// The calls of <tolk.h> in namespace tolk, over the library's inner layer
// (gettext__, ...) only: this header declares none of the standard names,
// so it compiles after any standard header (<regex>, <locale>, <iostream>,
// a test framework's), whose host declarations of gettext and friends have
// other types.  Including <tolk.h> after it still declares the standard
// names, unless TOLK_NO_STANDARD_NAMES is defined.
//
// Every call is noexcept and returns a const char * that belongs to the
// library or is the caller's own argument, with the lifetimes of
// tolk(3): a translation stays valid for the life of the process; without
// one the call returns MSGID (plural calls: MSGID for a count of 1, PLURAL
// for every other count), so comparing the result with MSGID tells
// "untranslated".  Nothing is copied and nothing thrown.  A NULL DOMAIN is
// the current default domain; a NULL CONTEXT a lookup without context.
//
//   #include <iostream>
//   #include <tolk.hpp>
//
//   std::cout << tolk::pgettext("menu", "Open") << '\n';
//   std::cout << tolk::ngettext("%d file", "%d files", n) << '\n';
//
//   // A library with a domain of its own, leaving the program's default:
//   static const tolk::domain texts("mylib", "/usr/share/locale");
//   std::cout << texts.gettext("Ready") << '\n';
//
// Counts take any integer type.  The library counts in 32 bits, and a
// wider count must not wrap to a small one (2^32 + 1 would choose the form
// of 1), so a count is mapped first:
//   - a negative count counts as its magnitude (-1 as 1, -5 as 5);
//   - a magnitude above 4294967295 as N % 1000000 + 1000000, which leaves
//     the remainders by 10, 100, ... 1000000 that plural rules look at and
//     is never 0, 1 or another small number.
#ifndef TOLK_HPP
#define TOLK_HPP

#if !defined(__cplusplus) || __cplusplus < 201703L
#error "tolk.hpp needs C++17 or later; C programs include tolk.h"
#endif

#ifdef TOLK_NO_STANDARD_NAMES
#include "tolk.h"
#else
#define TOLK_NO_STANDARD_NAMES 1
#include "tolk.h"
#undef TOLK_NO_STANDARD_NAMES
#endif

#include <cstdint>
#include <type_traits>

namespace tolk {

// Whether COUNT is a type a count may have: an integer type, bool aside.
template <class Count>
inline constexpr bool is_count_v =
    std::is_integral_v<Count> && !std::is_same_v<std::remove_cv_t<Count>, bool>;

// The library's count for N, as described above.
template <class Count, std::enable_if_t<is_count_v<Count>, int> = 0>
constexpr std::uint32_t count_of(Count n) noexcept {
  using Magnitude = std::make_unsigned_t<Count>;
  Magnitude magnitude = static_cast<Magnitude>(n);
  if constexpr (std::is_signed_v<Count>) {
    if (n < 0) magnitude = static_cast<Magnitude>(Magnitude{0} - magnitude);
  }
  if constexpr (sizeof(Magnitude) <= sizeof(std::uint32_t)) {
    return static_cast<std::uint32_t>(magnitude);
  } else {
    if (magnitude <= Magnitude{0xffffffffu}) return static_cast<std::uint32_t>(magnitude);
    return static_cast<std::uint32_t>(magnitude % Magnitude{1000000u} + Magnitude{1000000u});
  }
}

// Translation of MSGID in the default domain, category TOLK_LC_MESSAGES.
inline const char *gettext(const char *msgid) noexcept { return ::gettext__(msgid); }
// The same in DOMAIN.
inline const char *dgettext(const char *domain, const char *msgid) noexcept {
  return ::dgettext__(domain, msgid);
}
// The same in DOMAIN for CATEGORY (a TOLK_LC_* number).
inline const char *dcgettext(const char *domain, const char *msgid,
                             std::int32_t category) noexcept {
  return ::dcgettext__(domain, msgid, category);
}

// The plural form of MSGID that N chooses.
template <class Count, std::enable_if_t<is_count_v<Count>, int> = 0>
inline const char *ngettext(const char *msgid, const char *plural, Count n) noexcept {
  return ::ngettext__(msgid, plural, count_of(n));
}
template <class Count, std::enable_if_t<is_count_v<Count>, int> = 0>
inline const char *dngettext(const char *domain, const char *msgid, const char *plural,
                             Count n) noexcept {
  return ::dngettext__(domain, msgid, plural, count_of(n));
}

// MSGID in CONTEXT: the catalog's entry for CONTEXT, 0x04, MSGID.  These
// are always inlined, as the C calls are: with literals the compiler joins
// the key.
TOLK_IMPL_HOT const char *pgettext(const char *context, const char *msgid) noexcept {
  return ::tolk_pgettext(context, msgid);
}
TOLK_IMPL_HOT const char *dpgettext(const char *domain, const char *context,
                                    const char *msgid) noexcept {
  return ::tolk_dpgettext(domain, context, msgid);
}
template <class Count, std::enable_if_t<is_count_v<Count>, int> = 0>
TOLK_IMPL_HOT const char *npgettext(const char *context, const char *msgid,
                                    const char *plural, Count n) noexcept {
  return ::tolk_npgettext(context, msgid, plural, count_of(n));
}
template <class Count, std::enable_if_t<is_count_v<Count>, int> = 0>
TOLK_IMPL_HOT const char *dnpgettext(const char *domain, const char *context,
                                     const char *msgid, const char *plural,
                                     Count n) noexcept {
  return ::tolk_dnpgettext(domain, context, msgid, plural, count_of(n));
}

// A text domain of its own, for a library inside a program: its calls
// translate in that domain and never touch the program's default domain.
// It holds NAME, which must outlive it (a string literal does).
class domain {
 public:
  // Translates in NAME; binds nothing.
  explicit constexpr domain(const char *name) noexcept : name_(name) {}
  // Binds NAME to DIRECTORY (bindtextdomain) and, when CODESET is not
  // NULL, its output codeset (bind_textdomain_codeset) first.  bound()
  // tells whether the bindings were made; the calls work either way.
  domain(const char *name, const char *directory, const char *codeset = nullptr) noexcept
      : name_(name) {
    bound_ = ::bindtextdomain__(name, directory) != nullptr &&
             (codeset == nullptr || ::bind_textdomain_codeset__(name, codeset) != nullptr);
  }

  const char *name() const noexcept { return name_; }
  // False when a binding asked for on construction could not be made (a
  // NULL or empty name, memory ran out).
  bool bound() const noexcept { return bound_; }

  const char *gettext(const char *msgid) const noexcept {
    return ::dgettext__(name_, msgid);
  }
  template <class Count, std::enable_if_t<is_count_v<Count>, int> = 0>
  const char *ngettext(const char *msgid, const char *plural, Count n) const noexcept {
    return ::dngettext__(name_, msgid, plural, count_of(n));
  }
  TOLK_IMPL_HOT const char *pgettext(const char *context, const char *msgid) const noexcept {
    return ::tolk_dpgettext(name_, context, msgid);
  }
  template <class Count, std::enable_if_t<is_count_v<Count>, int> = 0>
  TOLK_IMPL_HOT const char *npgettext(const char *context, const char *msgid,
                                      const char *plural, Count n) const noexcept {
    return ::tolk_dnpgettext(name_, context, msgid, plural, count_of(n));
  }

 private:
  const char *name_;
  bool bound_ = true;
};

}  // namespace tolk

#endif  // TOLK_HPP
