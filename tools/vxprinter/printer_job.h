// The driver's raster callbacks: a job's pages arrive line by line from PAPPL
// (its PWG and Apple raster reader, its JPEG and PNG decoders, or the PDF
// filter) and flow through the host core's streaming job into the device.
// The job's settings come from its first page; a page's overrides (its
// colour mode, its calibration) apply from its start. The printer's
// calibration work directory lies in the application's spool directory.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace vxprinter {

struct AppConfig {
    std::string spoolDir;  // the system's spool and state directory
    std::string tableDir;  // holds the model's halftone table file
};
AppConfig Config();
void SetConfig(const AppConfig& config);

// The calibration work directory of a printer.
std::string WorkDirectoryOf(pappl_printer_t* printer);

// Holds the job's printer for the whole of a document filter: a job PAPPL
// starts while another job of the printer prints waits here before it does
// anything, even ending at once, since its end would close the device under
// the other. Not held when the wait timed out; the job is then failed with a
// message. A second start of a job that holds its printer never returns.
class PrinterHold {
public:
    explicit PrinterHold(pappl_job_t* job);
    ~PrinterHold();
    PrinterHold(const PrinterHold&) = delete;
    PrinterHold& operator=(const PrinterHold&) = delete;
    bool Held() const { return held_; }

private:
    pappl_job_t* job_;
    bool held_ = false;
};

bool StartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool StartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool WriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
               const unsigned char* line);
bool EndPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool EndJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

}  // namespace vxprinter
