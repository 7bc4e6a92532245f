// Drive letters and path splitting for a platform whose path names may
// start with "X:" and use '\\' beside '/'.  Letters are ASCII only: the
// current locale's idea of a letter must not change which paths have a
// drive.
#include "platform/platform.h"

#include <cstring>

namespace tolk::platform {
namespace {

constexpr bool is_ascii_letter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

int drive_letter(const char *path) {
  if (path == nullptr) return 0;
  const auto c = static_cast<unsigned char>(path[0]);
  return is_ascii_letter(c) && path[1] == ':' ? c : 0;
}

PathParts split_path(const char *path) {
  if (path == nullptr) path = "";
  const size_t length = std::strlen(path);
  PathParts parts{};

  parts.drive = path;
  parts.drive_length = drive_letter(path) ? 2 : 0;

  const char *rest = path + parts.drive_length;
  const char *end = path + length;
  const char *after_separator = rest;
  for (const char *p = rest; p < end; ++p)
    if (is_separator(*p)) after_separator = p + 1;
  parts.directory = rest;
  parts.directory_length = static_cast<size_t>(after_separator - rest);

  const char *base = after_separator;
  const char *dot = nullptr;
  for (const char *p = base + 1; p < end; ++p)
    if (*p == '.') dot = p;
  if (dot == nullptr) dot = end;
  parts.name = base;
  parts.name_length = static_cast<size_t>(dot - base);
  parts.extension = dot;
  parts.extension_length = static_cast<size_t>(end - dot);
  return parts;
}

}  // namespace tolk::platform
