// Where the filter finds the model's halftone table file and where it keeps
// the calibrated copies.
#pragma once

#include <string>

namespace rastertovx {

// The value of a PPD's main keyword attribute (`*name: "value"`), read from
// the PPD file at `ppdPath`; empty when the file or the attribute is absent.
std::string ReadPpdAttribute(const std::string& ppdPath, const std::string& name);

// The table directory: the PPD's attribute when it has one, else the
// directory the package installs the table file in, found from the filter's
// own place (`relativeToFilter` from the directory of /proc/self/exe).
std::string TableDirectory(const char* ppdPath, const std::string& relativeToFilter);

// The work directory for calibrated copies: the PPD's attribute when it has
// one, else $CUPS_CACHEDIR/vxdriver, which the printing system gives its
// filters, else $TMPDIR (or /tmp)/vxdriver-<uid>.
std::string WorkDirectory(const char* ppdPath);

// Creates the work directory (mode 0700) and its missing parents, and
// accepts it only when it is a real directory of this user that no one else
// may write to, since the calibrated copies are read back from it.
bool EnsurePrivateDirectory(const std::string& path, std::string& error);

}  // namespace rastertovx
