// The platform's rules for a directory given to bindtextdomain: most
// directories become the standard "/usr/share/locale" on the drive of
// UNIXROOT, and the X Window System's locale directory is placed under
// X11ROOT.
#ifndef TOLK_API_EFFECTIVE_DIRECTORY_H
#define TOLK_API_EFFECTIVE_DIRECTORY_H

namespace tolk {

// The directory a binding stores for GIVEN (not NULL).  Returns GIVEN itself
// when the rules leave it unchanged (*MADE false), or a new string
// (tolk::mem, *MADE true) that the caller owns.  NULL when the storage for a
// new string cannot be obtained (*MADE false).
//
//  - no drive letter, the first 23 characters equal in any case to
//    "/XFree86/lib/X11/locale": X11ROOT's value followed by that directory
//    (the rest of GIVEN dropped); unchanged when X11ROOT is unset;
//  - no drive letter otherwise: "/usr/share/locale" on the drive of
//    UNIXROOT, else of HOME when GIVEN begins with "/", else without drive;
//  - a drive letter, longer than 20 characters and a directory part that
//    begins, in any case, with "/XFree86/lib/X11/": unchanged;
//  - a drive letter otherwise: "/usr/share/locale" on the drive of
//    UNIXROOT; unchanged when UNIXROOT names no drive.
const char *effective_directory(const char *given, bool *made);

}  // namespace tolk

#endif  // TOLK_API_EFFECTIVE_DIRECTORY_H
