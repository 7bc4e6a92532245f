// What an entry of a source is to its translators, counted alike by
// `tolk stats` and `tolk compile --statistics`: the header and obsolete
// entries are not counted at all, a plural entry counts once.
#ifndef TOLK_AUTHORING_ENTRY_STATE_H
#define TOLK_AUTHORING_ENTRY_STATE_H

#include <cstdint>

namespace tolk::authoring {

enum class EntryState : uint8_t {
  kTranslated,    // not fuzzy, and some form holds a translation: compiled
  kFuzzy,         // flagged fuzzy, whatever its forms hold
  kUntranslated,  // not fuzzy, every form empty: left out of a catalog
};

// ANY_FORM_FILLED: some form holds text, or the entry is flagged
// keep-empty (its empty translation is meant; see source.h).
constexpr EntryState entry_state(bool fuzzy, bool any_form_filled) {
  if (fuzzy) return EntryState::kFuzzy;
  return any_form_filled ? EntryState::kTranslated : EntryState::kUntranslated;
}

struct EntryCounts {
  uint64_t translated = 0, fuzzy = 0, untranslated = 0;
  void add(EntryState state) {
    switch (state) {
      case EntryState::kTranslated: ++translated; break;
      case EntryState::kFuzzy: ++fuzzy; break;
      case EntryState::kUntranslated: ++untranslated; break;
    }
  }
};

}  // namespace tolk::authoring

#endif  // TOLK_AUTHORING_ENTRY_STATE_H
