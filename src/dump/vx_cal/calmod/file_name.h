// Which names the library accepts as file names inside a directory.
#ifndef CALMOD_FILE_NAME_H
#define CALMOD_FILE_NAME_H

#include <string_view>

namespace calmod {

// True for a plain file name: not empty, not "." or "..", no path separator
// ('/' or '\'), no drive or device prefix (':' anywhere, or a reserved device
// name such as CON, NUL, COM1 or LPT1 before the first '.'), and no control
// character. Only such a name can be joined to a directory without leaving it.
bool IsPlainFileName(std::string_view name);

// The temporaries in workDir under which a calibrated copy and a list file
// are written before they are moved into place. Neither can ever name a list
// file (they do not end in ".ini"), a copy or an input table file (those
// names have at most 15 characters), or a listed name (a list line's name
// field holds no comma).
inline constexpr const char* kCopyTempName = "calmod,copy.partial";
inline constexpr const char* kListTempName = "calmod,list.partial";

}  // namespace calmod

#endif
