// Brings a language's source up to a new template (what `tolk update`
// does), losing no translation on the way.
//
// The result has the source's header first, then one entry for each
// message of the template in the template's order, then every entry of the
// source that no message took, as obsolete ("#~") entries:
//   - A message whose (context, id) the source holds keeps that entry's
//     translation, translator comments ("# ") and flags; its extracted
//     comments ("#.") and references ("#:") are the template's, and so is
//     its plural id.  Flags are the entry's own with the template's added;
//     where the two disagree (c-format against no-c-format, any flag
//     against its no- form) the template's holds.  An obsolete entry of
//     the source is brought back this way (revived); an active entry wins
//     over an obsolete one with the same key.
//   - A message without such an entry takes the translation and
//     translator comments of the most similar translated entry of the
//     source with the same context (similar.h; a similarity of at least
//     kFuzzyThreshold), active or obsolete, and is flagged fuzzy; with
//     MergeOptions::previous the old entry's msgid (and msgid_plural) are
//     kept as its previous strings ("#| msgid ...").  An old entry whose
//     key the template no longer has and whose translation went whole into
//     such a message is not kept as obsolete: its translation lives on
//     there.
//   - Any other message is new: the template's entry with empty forms.
// Plural forms: a new plural entry gets as many empty forms as the
// source's header declares (nplurals=, as the library reads it; 2 when it
// declares none).  A message that gained a plural keeps its translation
// as form 0, the other forms empty; one that lost it keeps form 0 as its
// translation; a revived or fuzzy plural entry is given the declared number
// of forms.  A translated entry so changed, or whose plural id changed, is
// flagged fuzzy (with MergeOptions::previous, its old strings kept as
// previous strings), and when a non-empty form had no place in the new
// entry, the old entry is kept whole as an obsolete entry as well.
// Previous strings an entry had are kept while it stays fuzzy, and dropped
// once it is not.
// Header: only its POT-Creation-Date changes, to the template's (the line
// is added before PO-Revision-Date when the header has none).  A source
// without a header gets none.  The template's header, comment blocks,
// obsolete entries and translations are not used.
// Comment blocks of the source (comments that no entry follows) stay at
// the top when they came before every entry, else go to the end with the
// obsolete entries, in the source's order.
//
// So no translation is lost: every translated entry of the source is, in
// the result, an entry with the same key and the same forms (kept, revived
// or obsolete), or the source of a fuzzy entry that holds all of its
// non-empty forms at their places.
#ifndef TOLK_AUTHORING_MERGE_H
#define TOLK_AUTHORING_MERGE_H

#include <cstdint>
#include <string_view>

#include "authoring/document.h"

namespace tolk::authoring {

// The least similarity (similar.h) for which a message takes another's
// translation as a fuzzy one: a word changed in a sentence of four words
// or more, "File" against "Files", but not "Fill" against "File" (0.5).
constexpr double kFuzzyThreshold = 0.6;

struct MergeOptions {
  bool fuzzy_matching = true;  // false: no message takes another's translation
  bool previous = false;       // keep the old strings of new fuzzy entries ("#|")
};

struct MergeCounts {
  uint64_t kept = 0;       // with the same message's translation, as it was
  uint64_t revived = 0;    // of the kept ones, brought back from obsolete entries
  uint64_t fuzzy = 0;      // newly flagged fuzzy: a similar message's translation,
                           // or the same message's after a plural change
  uint64_t added = 0;      // new, untranslated
  uint64_t obsoleted = 0;  // active entries of the source now obsolete
};

// Fills *RESULT (new and empty) with SOURCE brought up to TEMPLATE (see
// above).  The result's strings are views into SOURCE and TEMPLATE (which
// must outlive it) and into its own storage.  *COUNTS, when not NULL,
// receives what happened.  Throws std::bad_alloc when memory runs out.
void merge_documents(const Document &source, const Document &templ, const MergeOptions &options,
                     Document *result, MergeCounts *counts = nullptr);

// Receives each entry of a result as it is made (see below): DOC holds that
// entry alone, with the strings made before, valid during the call.
using MergeSink = void (*)(void *context, const Document &doc, const Entry &entry);

// Like the above, but hands the entries of the result, in order, to
// SINK(CONTEXT, ...) and keeps none of them: the memory of a result is
// that of one entry.
void merge_documents(const Document &source, const Document &templ, const MergeOptions &options,
                     MergeSink sink, void *context, MergeCounts *counts = nullptr);

// The number of plural forms that the header text HEADER declares with
// "nplurals=" (and a "plural=" rule), read as the library reads a
// catalog's header; 2 when it declares none.  Throws std::bad_alloc.
uint32_t declared_forms(std::string_view header);

}  // namespace tolk::authoring

#endif  // TOLK_AUTHORING_MERGE_H
