// The words of a file's counts, shared by `tolk stats` and
// `tolk compile --statistics`: "T translated, F fuzzy, U untranslated".
#ifndef TOLK_TOOLS_COUNT_LINE_H
#define TOLK_TOOLS_COUNT_LINE_H

#include <string>

#include "authoring/entry_state.h"

namespace tolk_cli {

inline std::string count_line(const tolk::authoring::EntryCounts &c) {
  return std::to_string(c.translated) + " translated, " + std::to_string(c.fuzzy) + " fuzzy, " +
         std::to_string(c.untranslated) + " untranslated";
}

}  // namespace tolk_cli

#endif  // TOLK_TOOLS_COUNT_LINE_H
