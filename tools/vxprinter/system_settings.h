// The server's settings from the command line (`vxprinter server -o NAME=VALUE`):
// port, listening address, spool and state directory, log, DNS-SD, PAPPL's
// server options and the table file's directory.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace vxprinter {

struct SystemSettings {
    int port = 0;  // 0: PAPPL chooses
    std::string listenHost;  // empty: every address
    std::string spoolDir;
    std::string logFile;  // empty: PAPPL's default
    pappl_loglevel_t logLevel = PAPPL_LOGLEVEL_WARN;
    bool dnssd = true;
    bool privateServer = false;  // started by a sub-command: the local socket only
    pappl_soptions_t options = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE;
    std::string tableDir;
};

// False with `error` for a value the server cannot use.
bool ParseSystemSettings(int numOptions, cups_option_t* options, SystemSettings& out, std::string& error);

}  // namespace vxprinter
