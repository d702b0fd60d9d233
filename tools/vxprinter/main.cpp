// vxprinter: the printer application. It shows the printer to every client
// as an IPP Everywhere printer and prints through the host core. The command
// line is PAPPL's (server, add, submit, jobs, options, drivers, devices, ...);
// the server takes its settings as -o NAME=VALUE (see Usage).
#include <pappl/pappl.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "calibration.h"
#include "image_filter.h"
#include "pdf_filter.h"
#include "printer_driver.h"
#include "printer_job.h"
#include "system_settings.h"

namespace {

using namespace vxprinter;

#ifndef VXPRINTER_VERSION
#define VXPRINTER_VERSION "0.0.0"
#endif

// The web interface's footer (PAPPL's pages need one).
constexpr char kFooterHtml[] = "vxprinter " VXPRINTER_VERSION;

pappl_pr_driver_t kDrivers[] = {{kDriverName, kDriverDescription, nullptr, nullptr}};

bool dnssdOff = false;
// Whether the process is the server: the other sub-commands ask for a system
// only to learn the drivers, and get one that neither listens nor loads state.
bool serving = false;

void Usage(void* /*data*/) {
    std::puts(
        "Usage: vxprinter SUB-COMMAND [OPTIONS] [FILES]\n"
        "\n"
        "Sub-commands (PAPPL's): add, autoadd, cancel, default, delete, devices, drivers, jobs,\n"
        "modify, options, pause, printers, resume, server, shutdown, status, submit.\n"
        "\n"
        "Server settings (vxprinter server -o NAME=VALUE ...):\n"
        "  server-port=PORT           the TCP port (default: PAPPL's choice)\n"
        "  listen-hostname=NAME       the address to listen on, e.g. localhost (default: all)\n"
        "  spool-directory=DIR        spool files, saved state and calibrated table files\n"
        "  log-file=FILE              the log ('-' for standard error)\n"
        "  log-level=LEVEL            fatal, error, warn, info or debug\n"
        "  dnssd=none                 do not announce the printers on the network\n"
        "  server-options=LIST        PAPPL's: no-tls, web-log, web-security, ...\n"
        "  table-directory=DIR        where the model's halftone table file lies\n"
        "\n"
        "A printer on a file device: vxprinter add -d NAME -m vx-inkjet -v file:///PATH\n"
        "  (with -u ipp://localhost:PORT/ipp/system to reach a server on PORT).");
}

void PrinterCreated(pappl_printer_t* printer, void* /*data*/) {
    if (dnssdOff) papplPrinterSetDNSSDName(printer, nullptr);
}

bool SaveState(pappl_system_t* system, void* file) {
    return papplSystemSaveState(system, static_cast<const char*>(file));
}

pappl_system_t* MakeSystem(int numOptions, cups_option_t* options, void* /*data*/) {
    SystemSettings s;
    std::string error;
    if (!ParseSystemSettings(numOptions, options, s, error)) {
        std::fprintf(stderr, "vxprinter: %s\n", error.c_str());
        return nullptr;
    }
    if (!serving) {
        pappl_system_t* system = papplSystemCreate(s.options, "vxprinter", 0, nullptr, nullptr, nullptr,
                                                   PAPPL_LOGLEVEL_FATAL, nullptr, false);
        if (system != nullptr)
            papplSystemSetPrinterDrivers(system, static_cast<int>(sizeof kDrivers / sizeof kDrivers[0]), kDrivers,
                                         nullptr, PrinterCreated, DriverCallback, nullptr);
        return system;
    }
    if (!vxhost::MakeDirectories(s.spoolDir, error)) {
        std::fprintf(stderr, "vxprinter: the spool directory: %s\n", error.c_str());
        return nullptr;
    }
    SetConfig(AppConfig{s.spoolDir, s.tableDir});
    dnssdOff = !s.dnssd;

    pappl_system_t* system =
        papplSystemCreate(s.options, "vxprinter", s.port, s.dnssd ? "_print,_universal" : nullptr, s.spoolDir.c_str(),
                          s.logFile.empty() ? nullptr : s.logFile.c_str(), s.logLevel, nullptr, false);
    if (system == nullptr) return nullptr;
    if (!s.dnssd) papplSystemSetDNSSDName(system, nullptr);
    papplSystemSetFooterHTML(system, kFooterHtml);
    if (!s.privateServer && !papplSystemAddListeners(system, s.listenHost.empty() ? nullptr : s.listenHost.c_str())) {
        std::fprintf(stderr, "vxprinter: cannot listen on %s port %d\n",
                     s.listenHost.empty() ? "all addresses" : s.listenHost.c_str(), s.port);
        papplSystemDelete(system);
        return nullptr;
    }
    papplSystemSetPrinterDrivers(system, static_cast<int>(sizeof kDrivers / sizeof kDrivers[0]), kDrivers, nullptr,
                                 PrinterCreated, DriverCallback, nullptr);
    AddImageFilters(system, kRawFormat);
    if (!AddPdfFilter(system)) papplLog(system, PAPPL_LOGLEVEL_WARN, "no PDF rasteriser (gs): PDF jobs are refused");
    // The saved state (printers, their defaults and settings) lives in the
    // spool directory, so a chosen directory holds the whole server.
    static std::string stateFile;
    stateFile = s.spoolDir + "/vxprinter.state";
    papplSystemLoadState(system, stateFile.c_str());
    papplSystemSetSaveCallback(system, SaveState, static_cast<void*>(stateFile.data()));
    return system;
}

}  // namespace

int main(int argc, char* argv[]) {
    serving = argc > 1 && std::strcmp(argv[1], "server") == 0;
    return papplMainloop(argc, argv, VXPRINTER_VERSION, kFooterHtml, static_cast<int>(sizeof kDrivers / sizeof kDrivers[0]),
                         kDrivers, nullptr, DriverCallback, nullptr, nullptr, MakeSystem, Usage, nullptr);
}
