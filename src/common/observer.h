// An internal seam through which the lookup reports each step it takes and
// why a candidate was rejected.  Tools (tolk explain) and tests install an
// observer; the library never does.  Not exported from the shared library.
// Without an observer each report is one predictable branch.
#ifndef TOLK_COMMON_OBSERVER_H
#define TOLK_COMMON_OBSERVER_H

namespace tolk::observe {

enum class Event {
  kLookup,          // a: domain, b: message
  kDirectory,       // a: how it was chosen (see below), b: the directory
  kCategory,        // a: category name, b: catalog file name ("LC_MESSAGES/x.mo")
  kLocaleValue,     // a: variable the value came from ("LANGUAGE", ..., "default"), b: value
  kLocaleName,      // a: locale name about to be tried, b: NULL
  kLocaleSkipped,   // a: locale name, b: why
  kLocaleStop,      // a: "C" or "POSIX" (ends the walk), b: NULL
  kAlias,           // a: locale name, b: the alias value used
  kCandidate,       // a: file name, b: "found", "absent", "already loaded",
                    //    "not a valid catalog: REASON", "no real file",
                    //    "not loaded: out of memory"
  kMessageFound,    // a: file name of the catalog, b: the stored translation
  kConversion,      // a: source charset, b: target ("UTF-8//TRANSLIT"), or b NULL: none
  kNoConversion,    // with kConversion's NULL, just before it: a: source charset,
                    //    b: the target that no conversion reaches
  kResult,          // a: the text returned, b: "translated" or "untranslated"
  kMemo,            // a: what the memo of resolutions did, b: NULL
};
// kDirectory's first string is one of: "default", "binding rewritten to
// the standard directory", "binding made absolute", "binding used
// unchanged".

// A callback runs inside the lookup, with the thread-safe build's call
// lock held.  It must not fork (the fork handler would wait for that lock
// for ever), and should not call the library: the lookup it reports on
// is under way.
using Callback = void (*)(void *context, Event event, const char *a,
                          const char *b);

struct Observer {
  Callback callback;
  void *context;
};

// The installed observer; NULL unless a tool or test set one.  Set it
// through install() only: the thread-safe build's call lock must know.
extern Observer *active_observer;

// Installs OBSERVER (NULL: none) for the reports that follow.  In the
// thread-safe build, while one is installed every translation call runs on
// the exclusive side of the call lock.
void install(Observer *observer);
// Whether an observer is installed: reports that cost work to compose are
// composed only then.
inline bool installed() { return active_observer != nullptr; }

inline void report(Event event, const char *a, const char *b = nullptr) {
  if (__builtin_expect(active_observer != nullptr, 0))
    active_observer->callback(active_observer->context, event, a, b);
}

}  // namespace tolk::observe

#endif  // TOLK_COMMON_OBSERVER_H
