/*
 * Builds the server's settings from name and value options. ParseSystemSettings starts from the
 * defaults of SystemSettings, overwrites what the options name and stops at the first value it
 * refuses. The two constant tables translate words to PAPPL's values, and the directory helpers
 * supply the spool and table paths when no option gives them.
 */
#include "system_settings.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace vxprinter {

namespace {

#ifndef VXPRINTER_TO_TABLE_DIR
// Relative to the program's own directory; a build may define another path.
#define VXPRINTER_TO_TABLE_DIR "../share/vxdriver"
#endif

struct NamedOption {
    const char* name;
    pappl_soptions_t bit;
};
// Words that switch a PAPPL option on. The two "no-" words that clear a default are handled in the
// parser, since this table can only add bits; "no-tls" is here because PAPPL has a bit for it.
constexpr std::array<NamedOption, 8> kServerOptions = {{
    {"dnssd-host", PAPPL_SOPTIONS_DNSSD_HOST},
    {"raw-socket", PAPPL_SOPTIONS_RAW_SOCKET},
    {"web-log", PAPPL_SOPTIONS_WEB_LOG},
    {"web-network", PAPPL_SOPTIONS_WEB_NETWORK},
    {"web-remote", PAPPL_SOPTIONS_WEB_REMOTE},
    {"web-security", PAPPL_SOPTIONS_WEB_SECURITY},
    {"web-tls", PAPPL_SOPTIONS_WEB_TLS},
    {"no-tls", PAPPL_SOPTIONS_NO_TLS},
}};

struct NamedLevel {
    const char* name;
    pappl_loglevel_t level;
};
constexpr std::array<NamedLevel, 5> kLevels = {{{"fatal", PAPPL_LOGLEVEL_FATAL},
                                                {"error", PAPPL_LOGLEVEL_ERROR},
                                                {"warn", PAPPL_LOGLEVEL_WARN},
                                                {"info", PAPPL_LOGLEVEL_INFO},
                                                {"debug", PAPPL_LOGLEVEL_DEBUG}}};

// The directory of the program, for the installed table file's place.
std::string ProgramDirectory() {
    char path[4096];
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string p(path, static_cast<size_t>(n));
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

std::string DefaultSpoolDirectory() {
    if (getuid() == 0) return "/var/spool/vxprinter";
    const char* home = std::getenv("HOME");
    // A relative or empty HOME is passed over, which keeps the default an absolute path like the
    // one the spool-directory option demands.
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/vxprinter.d";
    return "/tmp/vxprinter" + std::to_string(getuid()) + ".d";
}

}  // namespace

// After a false return `out` holds the settings read so far and should not be used.
bool ParseSystemSettings(int numOptions, cups_option_t* options, SystemSettings& out, std::string& error) {
    out = SystemSettings{};
    auto get = [&](const char* name) { return cupsGetOption(name, numOptions, options); };
    if (const char* v = get("server-port")) {
        char* end = nullptr;
        errno = 0;
        const long port = std::strtol(v, &end, 10);
        // errno catches a number too large for long, `end == v` a value without digits, and `*end`
        // trailing text as in "80x". Port 0 passes.
        if (errno != 0 || end == v || *end != '\0' || port < 0 || port > 65535) {
            error = std::string("server-port '") + v + "' is not a port number";
            return false;
        }
        out.port = static_cast<int>(port);
    }
    if (const char* v = get("listen-hostname")) out.listenHost = v;
    out.spoolDir = DefaultSpoolDirectory();
    if (const char* v = get("spool-directory")) {
        if (v[0] != '/') {
            error = std::string("spool-directory '") + v + "' is not an absolute path";
            return false;
        }
        out.spoolDir = v;
    }
    if (const char* v = get("log-file")) out.logFile = v;
    if (const char* v = get("log-level")) {
        bool found = false;
        for (const NamedLevel& l : kLevels)
            if (std::strcmp(v, l.name) == 0) {
                out.logLevel = l.level;
                found = true;
            }
        // An unknown level is refused, so a misspelling does not quietly leave the default in
        // place.
        if (!found) {
            error = std::string("log-level '") + v + "' is not fatal, error, warn, info or debug";
            return false;
        }
    }
    if (const char* v = get("dnssd")) {
        if (std::strcmp(v, "none") != 0 && std::strcmp(v, "on") != 0) {
            error = std::string("dnssd '") + v + "' is not none or on";
            return false;
        }
        out.dnssd = std::strcmp(v, "on") == 0;
    }
    // Presence alone decides; the value is not looked at.
    out.privateServer = get("private-server") != nullptr;
    if (const char* v = get("server-options")) {
        std::string list = v;
        size_t start = 0;
        // The `<=` lets the last word, even an empty one, take its turn; `start` then becomes size
        // + 1 and the loop ends. For "web-log,web-tls" it goes 0, 8, 16.
        while (start <= list.size()) {
            size_t comma = list.find(',', start);
            if (comma == std::string::npos) comma = list.size();
            const std::string word = list.substr(start, comma - start);
            // Empty words count as found, so an empty list or a doubled or trailing comma is
            // accepted.
            bool found = word.empty();
            for (const NamedOption& o : kServerOptions)
                if (word == o.name) {
                    out.options |= o.bit;
                    found = true;
                }
            // Multi-queue and the web interface are on by default, so they need words that clear
            // their bits. Words apply from left to right on top of the defaults.
            if (word == "no-multi-queue") {
                out.options &= ~static_cast<pappl_soptions_t>(PAPPL_SOPTIONS_MULTI_QUEUE);
                found = true;
            }
            if (word == "no-web-interface") {
                out.options &= ~static_cast<pappl_soptions_t>(PAPPL_SOPTIONS_WEB_INTERFACE);
                found = true;
            }
            if (!found) {
                error = "server-options: '" + word + "' is not a server option";
                return false;
            }
            start = comma + 1;
        }
    }
    // A program in /usr/bin gets /usr/bin/../share/vxdriver unless table-directory replaces it.
    out.tableDir = ProgramDirectory() + "/" + VXPRINTER_TO_TABLE_DIR;
    if (const char* v = get("table-directory")) out.tableDir = v;
    return true;
}


}  // namespace vxprinter
