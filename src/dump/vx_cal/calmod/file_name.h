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

}  // namespace calmod

#endif
