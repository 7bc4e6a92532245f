// Records what a lookup reports through the observer seam, for tests that
// check which directory, file name and locale names the driver used.
#ifndef TOLK_TESTS_LOOKUP_RECORDER_H
#define TOLK_TESTS_LOOKUP_RECORDER_H

#include <string>
#include <vector>

#include "common/observer.h"

namespace tolk_test {

class Recorder {
 public:
  using Event = tolk::observe::Event;
  struct Entry {
    Event event;
    std::string a, b;
  };

  Recorder() : observer_{&Recorder::on_event, this} { tolk::observe::install(&observer_); }
  ~Recorder() { tolk::observe::install(nullptr); }
  Recorder(const Recorder &) = delete;
  Recorder &operator=(const Recorder &) = delete;

  void clear() { entries_.clear(); }
  const std::vector<Entry> &entries() const { return entries_; }

  // The first string of every report of EVENT, in order.
  std::vector<std::string> firsts(Event event) const {
    std::vector<std::string> out;
    for (const Entry &e : entries_)
      if (e.event == event) out.push_back(e.a);
    return out;
  }
  // The last report of EVENT (an entry with empty strings when none).
  Entry last(Event event) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
      if (it->event == event) return *it;
    return {event, "", ""};
  }
  bool saw(Event event) const {
    for (const Entry &e : entries_)
      if (e.event == event) return true;
    return false;
  }

 private:
  static void on_event(void *context, Event event, const char *a, const char *b) {
    static_cast<Recorder *>(context)->entries_.push_back(
        {event, a != nullptr ? a : "", b != nullptr ? b : ""});
  }

  tolk::observe::Observer observer_;
  std::vector<Entry> entries_;
};

}  // namespace tolk_test

#endif  // TOLK_TESTS_LOOKUP_RECORDER_H
