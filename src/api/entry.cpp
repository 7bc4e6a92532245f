// The exported translation calls: the nine public calls, each forwarding
// unchanged to its inner layer (same name with two underscores), and the
// inner translation calls, which supply the defaults (no domain, the
// messages category, no plural) and end in the lookup driver.  Both layers
// are exported and behave the same.
//
// The files of src/api/ hold the exported functions and nothing else: each
// forwards to the internal entry point of its subsystem.
//
// In the thread-safe build the functions that reach an entry point take the
// process-wide call lock there (common/call_lock.h): translations (inside
// tolk::translate()) and queries on the shared side, changes on the
// exclusive side.  The functions
// that forward to another exported one take nothing more, so each exported
// call takes the lock once.  The default build has no lock: these calls go
// straight through.
#include "bindings/bindings.h"
#include "common/call_lock.h"
#include "lookup/lookup.h"
#include "tolk.h"

extern "C" {

// The translation calls take the lock inside tolk::translate(), so that
// the lock and the lookup share one function's frame.
char *dcigettext__(const char *domain, const char *message,
                   const char *plural_message, int32_t plural, uint32_t count,
                   int32_t category) {
  return tolk::translate(domain, message, plural_message, plural, count, category);
}

char *dcgettext__(const char *domain, const char *msgid, int32_t category) {
  return tolk::translate(domain, msgid, nullptr, 0, 0, category);
}

char *gettext__(const char *msgid) {
  return dcgettext__(nullptr, msgid, TOLK_LC_MESSAGES);
}

char *dgettext__(const char *domain, const char *msgid) {
  return dcgettext__(domain, msgid, TOLK_LC_MESSAGES);
}

char *dcngettext__(const char *domain, const char *msgid, const char *plural,
                   uint32_t count, int32_t category) {
  return tolk::translate(domain, msgid, plural, 1, count, category);
}

char *ngettext__(const char *msgid, const char *plural, uint32_t count) {
  return dcngettext__(nullptr, msgid, plural, count, TOLK_LC_MESSAGES);
}

char *dngettext__(const char *domain, const char *msgid, const char *plural,
                  uint32_t count) {
  return dcngettext__(domain, msgid, plural, count, TOLK_LC_MESSAGES);
}

char *gettext(const char *msgid) { return gettext__(msgid); }

char *dgettext(const char *domain, const char *msgid) {
  return dgettext__(domain, msgid);
}

char *dcgettext(const char *domain, const char *msgid, int32_t category) {
  return dcgettext__(domain, msgid, category);
}

char *ngettext(const char *msgid, const char *plural, uint32_t count) {
  return ngettext__(msgid, plural, count);
}

char *dngettext(const char *domain, const char *msgid, const char *plural,
                uint32_t count) {
  return dngettext__(domain, msgid, plural, count);
}

char *dcngettext(const char *domain, const char *msgid, const char *plural,
                 uint32_t count, int32_t category) {
  return dcngettext__(domain, msgid, plural, count, category);
}

char *textdomain__(const char *domain) {
  // A query changes nothing and shares the lock.
  auto set = [=] { return const_cast<char *>(tolk::set_default_domain(domain)); };
  return domain == nullptr ? tolk::sync::shared_call(set) : tolk::sync::exclusive_call(set);
}

char *bindtextdomain__(const char *domain, const char *directory) {
  tolk::sync::ExclusiveSide hold;
  const char *result = directory;
  tolk::update_binding(domain, &result, nullptr);
  return const_cast<char *>(result);
}

char *bind_textdomain_codeset__(const char *domain, const char *codeset) {
  tolk::sync::ExclusiveSide hold;
  const char *result = codeset;
  tolk::update_binding(domain, nullptr, &result);
  return const_cast<char *>(result);
}

char *textdomain(const char *domain) { return textdomain__(domain); }

char *bindtextdomain(const char *domain, const char *directory) {
  return bindtextdomain__(domain, directory);
}

char *bind_textdomain_codeset(const char *domain, const char *codeset) {
  return bind_textdomain_codeset__(domain, codeset);
}

}  // extern "C"
