#include "printer_job.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <span>
#include <string>
#include <vector>

#include "calibration.h"
#include "job_stream.h"
#include "model_catalog.h"
#include "page_overrides.h"
#include "page_plan.h"
#include "print_job.h"
#include "raster_row.h"
#include "separation.h"
#include "table_curves.h"

namespace vxprinter {

namespace {

std::mutex configMutex;
AppConfig appConfig;

// The stream's bytes go to the printer's device as they are made.
class DeviceSink : public vxhost::ByteSink {
public:
    explicit DeviceSink(pappl_device_t* device) : device_(device) {}
    bool Write(std::span<const uint8_t> bytes) override {
        if (failed_) return false;
        if (!bytes.empty() && papplDeviceWrite(device_, bytes.data(), bytes.size()) < 0) failed_ = true;
        return !failed_;
    }
    bool Failed() const { return failed_; }

private:
    pappl_device_t* device_;
    bool failed_ = false;
};

// Everything one job holds between the callbacks.
struct JobState {
    JobState(pappl_device_t* device, pappl_device_t* own) : ownDevice(own), sink(own != nullptr ? own : device) {}
    ~JobState() {
        if (ownDevice != nullptr) papplDeviceClose(ownDevice);
    }
    JobState(const JobState&) = delete;
    JobState& operator=(const JobState&) = delete;
    pappl_device_t* ownDevice;
    DeviceSink sink;
    vxhost::JobSettings settings;
    PageOverrides overrides;
    VendorSettings vendor;             // the job's calibration settings, before any page's overrides
    std::array<int, 4> streamAdjust{};  // the adjustments the stream's curves are calibrated with
    std::map<std::array<int, 4>, vxhost::PlaneCurves> curves;  // by adjustments, calibrated once a job
    std::atomic<bool> cancel{false};
    std::unique_ptr<vxhost::JobStream> stream;
    bool ended = false;   // the stream has written the job's end
    bool failed = false;  // the job failed; later callbacks do nothing
    RowFormat format;
    Crop crop;
    bool greyPage = false;  // the page under way prints its colour lines in black only
    std::vector<uint8_t> row, greyRow;
};

// One job at a time per printer, whatever threads PAPPL starts: when jobs
// are submitted or cancelled together PAPPL may start a second job, or the
// same job a second time, before the first marks the printer busy. The two
// threads then share the printer's device, which PAPPL closes at the end of
// whichever job ends first, even one that ends at once because it was
// cancelled. Here the later job waits for the earlier one before it does
// anything (a document filter holds the printer from its start) and then
// prints on a device of its own. A second start of a running job is never let go: whatever it
// answered, PAPPL would end the job a second time, marking a printed job
// aborted, clearing the printer's current job and closing its device under
// the job that prints next. That thread waits for good instead; it holds
// nothing, and the process ends it when it exits.
class PrinterGate {
public:
    enum class Entry { kEntered, kEnteredAfterWait, kAlreadyRunning, kTimedOut };
    // A job's thread may enter again while it holds the printer (a document
    // filter holds it around the raster callbacks); each entry is left once.
    Entry Enter(pappl_printer_t* printer, pappl_job_t* job) {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto held = jobs_.find(job);
        if (held != jobs_.end()) {
            if (held->second.thread != std::this_thread::get_id()) return Entry::kAlreadyRunning;
            ++held->second.depth;
            return held->second.waited ? Entry::kEnteredAfterWait : Entry::kEntered;
        }
        const bool busy = printers_.count(printer) != 0;
        if (!changed_.wait_for(lock, kWait, [&] { return printers_.count(printer) == 0; })) return Entry::kTimedOut;
        printers_.insert(printer);
        jobs_[job] = Holder{std::this_thread::get_id(), 1, busy};
        return busy ? Entry::kEnteredAfterWait : Entry::kEntered;
    }
    void Leave(pappl_printer_t* printer, pappl_job_t* job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto held = jobs_.find(job);
            if (held == jobs_.end() || held->second.thread != std::this_thread::get_id()) return;
            if (--held->second.depth > 0) return;
            jobs_.erase(held);
            printers_.erase(printer);
        }
        changed_.notify_all();
    }

private:
    struct Holder {
        std::thread::id thread;
        int depth;
        bool waited;  // entered after another job of the printer left
    };
    static constexpr std::chrono::minutes kWait{30};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<pappl_printer_t*> printers_;
    std::map<pappl_job_t*, Holder> jobs_;
};

// Blocks the calling thread until the process ends.
[[noreturn]] void WaitForGood() {
    static std::mutex mutex;
    static std::condition_variable never;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) never.wait(lock);
}

// A device of the job's own, opened once the device the earlier job held is
// free (a USB printer takes one opener at a time). A file device names its
// file after `name`.
pappl_device_t* OpenOwnDevice(pappl_job_t* job, const std::string& name) {
    pappl_printer_t* printer = papplJobGetPrinter(job);
    for (int attempt = 0; attempt < 120 && !papplJobIsCanceled(job); ++attempt) {
        pappl_device_t* device = papplDeviceOpen(papplPrinterGetDeviceURI(printer), name.c_str(), papplLogDevice,
                                                 papplPrinterGetSystem(printer));
        if (device != nullptr) return device;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return nullptr;
}

PrinterGate& Gate() {
    static PrinterGate gate;
    return gate;
}

JobState* StateOf(pappl_job_t* job) { return static_cast<JobState*>(papplJobGetData(job)); }

void FailJob(pappl_job_t* job, JobState* state, pappl_jreason_t reason, const std::string& message) {
    if (state != nullptr) state->failed = true;
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
    papplJobSetMessage(job, "%s", message.c_str());
    papplJobSetReasons(job, reason | PAPPL_JREASON_ERRORS_DETECTED, PAPPL_JREASON_NONE);
}

void DeviceFailed(pappl_job_t* job, JobState* state) {
    FailJob(job, state, PAPPL_JREASON_ABORTED_BY_SYSTEM, "the printer's device does not take the job's data");
    papplPrinterSetReasons(papplJobGetPrinter(job), PAPPL_PREASON_OTHER, PAPPL_PREASON_NONE);
}

bool IsMonochrome(pappl_color_mode_t mode, const cups_page_header2_t& header) {
    if (mode & (PAPPL_COLOR_MODE_MONOCHROME | PAPPL_COLOR_MODE_BI_LEVEL | PAPPL_COLOR_MODE_PROCESS_MONOCHROME |
                PAPPL_COLOR_MODE_AUTO_MONOCHROME))
        return true;
    if (mode & PAPPL_COLOR_MODE_COLOR) return false;
    // auto: a grey page prints in black only.
    return header.cupsColorSpace != CUPS_CSPACE_RGB && header.cupsColorSpace != CUPS_CSPACE_SRGB &&
           header.cupsColorSpace != CUPS_CSPACE_ADOBERGB;
}

// Whether page `page` prints in black only: its override's colour mode, else the job's.
bool PageIsMonochrome(const PageOverrides& overrides, int page, const pappl_pr_options_t& options) {
    const std::optional<pappl_color_mode_t> mode = overrides.ColorMode(page);
    return IsMonochrome(mode ? *mode : options.print_color_mode, options.header);
}

// The printer's own settings as saved with the printer (PAPPL hands a job
// only the values the job itself names).
bool ApplyPrinterDefaults(pappl_printer_t* printer, VendorSettings& out, std::string& error) {
    ipp_t* attrs = papplPrinterGetDriverAttributes(printer);
    bool ok = true;
    std::vector<std::string> names = {kQualityAttr, kCalibrationAttr};
    names.insert(names.end(), kAdjustAttrs.begin(), kAdjustAttrs.end());
    for (const std::string& name : names) {
        ipp_attribute_t* attr = ippFindAttribute(attrs, (name + "-default").c_str(), IPP_TAG_ZERO);
        if (attr == nullptr) continue;
        char value[256];
        ippAttributeString(attr, value, sizeof value);
        if (!ApplyVendorValue(name, value, out, error)) {
            error = "the printer's setting " + error;
            ok = false;
            break;
        }
    }
    ippDelete(attrs);
    return ok;
}

bool RequestOf(pappl_printer_t* printer, const pappl_pr_options_t& options, PageRequest& request,
               std::string& error) {
    const cups_page_header2_t& h = options.header;
    if (h.HWResolution[0] == 0 || h.HWResolution[1] == 0 || h.cupsHeight == 0) {
        error = "the raster page has no resolution or no lines";
        return false;
    }
    request.pageWidth = static_cast<int>(int64_t{h.cupsWidth} * 2540 / h.HWResolution[0]);
    request.pageLength = static_cast<int>(int64_t{h.cupsHeight} * 2540 / h.HWResolution[1]);
    const pappl_media_col_t& m = options.media;
    request.zeroMargins = m.left_margin == 0 && m.right_margin == 0 && m.top_margin == 0 && m.bottom_margin == 0;
    request.mediaType = m.type;
    request.printQuality = static_cast<int>(options.print_quality);
    request.monochrome = IsMonochrome(options.print_color_mode, options.header);
    if (!ApplyPrinterDefaults(printer, request.vendor, error)) return false;
    for (int i = 0; i < options.num_vendor; ++i)
        if (!ApplyVendorValue(options.vendor[i].name, options.vendor[i].value, request.vendor, error)) return false;
    return true;
}

// The tone curves of the job's print mode calibrated with `adjust`; each set
// of adjustments is calibrated once a job.
bool CalibratedCurves(pappl_job_t* job, JobState& state, const std::array<int, 4>& adjust,
                      vxhost::PlaneCurves& curves, std::string& tableName) {
    if (const auto found = state.curves.find(adjust); found != state.curves.end()) {
        curves = found->second;
        return true;
    }
    const AppConfig config = Config();
    pappl_printer_t* printer = papplJobGetPrinter(job);
    vxhost::CalibrationRequest request =
        vxhost::CalibrationRequestFor(state.settings, config.tableDir, WorkDirectoryOf(printer));
    request.adjust = adjust;
    vxhost::CalibrationAnswer answer;
    std::string error;
    if (!vxhost::Calibrate(request, answer, error)) {
        FailJob(job, &state, PAPPL_JREASON_ABORTED_BY_SYSTEM, "calibration: " + error);
        return false;
    }
    if (answer.result != 0)
        papplLogJob(job, PAPPL_LOGLEVEL_WARN, "calibration failed (%s); printing with %s",
                    vxhost::CalResultName(answer.result), answer.outName.c_str());
    vxhost::TableCurves tables;
    if (!vxhost::ReadTableCurvesFile(answer.outPath, tables, error)) {
        FailJob(job, &state, PAPPL_JREASON_ABORTED_BY_SYSTEM, "the halftone table file: " + error);
        return false;
    }
    curves = vxhost::PlaneCurvesOf(vxhost::TableForQuality(tables, state.settings.quality));
    state.curves.emplace(adjust, curves);
    tableName = answer.outName;
    return true;
}

// Resolves the job from its first page, calibrates and starts the stream.
// The stream prints colour when the job does or when an override asks for
// it; its calibration is the first page's.
bool BeginJob(pappl_job_t* job, JobState& state, const pappl_pr_options_t& options) {
    std::string error;
    const Catalog* catalog = SharedCatalog(error);
    PageRequest request;
    PagePlan plan;
    bool ok = catalog != nullptr && RequestOf(papplJobGetPrinter(job), options, request, error);
    if (ok) {
        state.vendor = request.vendor;
        request.monochrome = request.monochrome && !state.overrides.AsksForColour();
        ok = state.overrides.ApplyVendor(1, request.vendor, error) && PlanPage(*catalog, request, plan, error) &&
             vxhost::ResolveJob(plan.choices, state.settings, error);
    }
    if (!ok) {
        FailJob(job, &state, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, error);
        return false;
    }
    for (const std::string& note : plan.notes) {
        papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s", note.c_str());
        papplJobSetMessage(job, "%s", note.c_str());
        papplJobSetReasons(job, PAPPL_JREASON_WARNINGS_DETECTED, PAPPL_JREASON_NONE);
    }

    vxhost::PlaneCurves curves{};
    std::string tableName;
    state.streamAdjust = state.settings.adjust;
    if (!CalibratedCurves(job, state, state.streamAdjust, curves, tableName)) return false;

    vxhost::StreamOptions streamOptions;
    streamOptions.cancel = &state.cancel;
    state.stream = std::make_unique<vxhost::JobStream>(state.settings, curves, state.sink, streamOptions);
    if (!state.stream->Begin(error)) {
        if (state.sink.Failed()) {
            DeviceFailed(job, &state);
        } else {
            FailJob(job, &state, PAPPL_JREASON_ABORTED_BY_SYSTEM, error);
        }
        return false;
    }
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "paper %d, media %d, quality %d, %s, %s area, %dx%d dpi, calibration %s",
                state.settings.paperCode, state.settings.mediaCode, state.settings.quality,
                state.settings.monochrome ? "monochrome" : "colour", plan.choices.fullArea ? "full" : "normal",
                state.settings.dpiX, state.settings.dpiY, tableName.c_str());
    return true;
}

// What page `page` overrides: its calibration, when it differs from the
// stream's, and whether its colour lines print in black only.
bool ApplyPageOverrides(pappl_job_t* job, JobState& state, const pappl_pr_options_t& options, unsigned page) {
    const int number = static_cast<int>(page);
    std::string error;
    VendorSettings vendor = state.vendor;
    if (!state.overrides.ApplyVendor(number, vendor, error)) {
        FailJob(job, &state, PAPPL_JREASON_ABORTED_BY_SYSTEM, "page " + std::to_string(page) + ": " + error);
        return false;
    }
    const std::array<int, 4> adjust = vendor.Adjustments();
    if (adjust != state.streamAdjust) {
        vxhost::PlaneCurves curves{};
        std::string tableName;
        if (!CalibratedCurves(job, state, adjust, curves, tableName)) return false;
        if (!state.stream->SetCurves(curves, error)) {
            FailJob(job, &state, PAPPL_JREASON_ABORTED_BY_SYSTEM, "page " + std::to_string(page) + ": " + error);
            return false;
        }
        state.streamAdjust = adjust;
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "page %u: calibration adjustments C %d, M %d, Y %d, K %d", page,
                    adjust[0], adjust[1], adjust[2], adjust[3]);
    }
    state.greyPage = !state.settings.monochrome && state.format.kind == PixelKind::Rgb &&
                     PageIsMonochrome(state.overrides, number, options);
    return true;
}

}  // namespace

PrinterHold::PrinterHold(pappl_job_t* job) : job_(job) {
    switch (Gate().Enter(papplJobGetPrinter(job), job)) {
        case PrinterGate::Entry::kAlreadyRunning:
            papplLogJob(job, PAPPL_LOGLEVEL_WARN, "the job was started a second time; the second start waits for good");
            WaitForGood();
        case PrinterGate::Entry::kTimedOut:
            FailJob(job, nullptr, PAPPL_JREASON_ABORTED_BY_SYSTEM, "another job of the printer did not finish");
            return;
        case PrinterGate::Entry::kEntered:
        case PrinterGate::Entry::kEnteredAfterWait: held_ = true; return;
    }
}

PrinterHold::~PrinterHold() {
    if (held_) Gate().Leave(papplJobGetPrinter(job_), job_);
}

AppConfig Config() {
    std::lock_guard<std::mutex> lock(configMutex);
    return appConfig;
}

void SetConfig(const AppConfig& config) {
    std::lock_guard<std::mutex> lock(configMutex);
    appConfig = config;
}

std::string WorkDirectoryOf(pappl_printer_t* printer) {
    return Config().spoolDir + "/calibration-" + std::to_string(papplPrinterGetID(printer));
}

bool StartJob(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* device) {
    pappl_printer_t* printer = papplJobGetPrinter(job);
    pappl_device_t* own = nullptr;
    const PrinterGate::Entry entry = Gate().Enter(printer, job);
    const bool waited = entry == PrinterGate::Entry::kEnteredAfterWait;
    switch (entry) {
        case PrinterGate::Entry::kAlreadyRunning:
            papplLogJob(job, PAPPL_LOGLEVEL_WARN, "the job was started a second time; the second start waits for good");
            WaitForGood();
            return false;
        case PrinterGate::Entry::kTimedOut:
            FailJob(job, nullptr, PAPPL_JREASON_ABORTED_BY_SYSTEM, "another job of the printer did not finish");
            return false;
        case PrinterGate::Entry::kEnteredAfterWait:
        case PrinterGate::Entry::kEntered: break;
    }
    // PAPPL closes a file device at the end of every job, even of one it
    // started beside this one, so a job on a file device always prints on a
    // device of its own (files take any number of openers), named as PAPPL
    // names the job's file. A job that waited for another prints on one of its
    // own too, its name carrying the job's id: the file named after the job
    // alone may hold the earlier job's stream (PAPPL opened the shared device
    // for whichever of the two started first).
    const char* jobName = papplJobGetName(job) != nullptr ? papplJobGetName(job) : "job";
    const char* uri = papplPrinterGetDeviceURI(printer);
    if (waited || (uri != nullptr && std::strncmp(uri, "file:", 5) == 0)) {
        own = OpenOwnDevice(job, waited ? std::string(jobName) + "-job" + std::to_string(papplJobGetID(job)) : jobName);
        if (own == nullptr) {
            Gate().Leave(printer, job);
            FailJob(job, nullptr, PAPPL_JREASON_ABORTED_BY_SYSTEM, "cannot open the printer's device");
            return false;
        }
    }
    auto* state = new JobState(device, own);
    papplJobSetData(job, state);
    papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OTHER);
    // Overrides the printer cannot honour fail the job before anything is
    // printed; the job still ends through EndJob, which lets the next one in.
    std::string error;
    if (!OverridesOf(job, state->overrides, error)) FailJob(job, state, PAPPL_JREASON_ABORTED_BY_SYSTEM, error);
    return true;
}

bool StartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* /*device*/, unsigned page) {
    JobState* state = StateOf(job);
    if (state == nullptr || state->failed) return false;
    const bool first = !state->stream;
    if (first && !BeginJob(job, *state, *options)) return false;
    std::string error;
    // Every page prints on the job's paper; its printable area is cut from
    // the page at the page's own resolution.
    const cups_page_header2_t& h = options->header;
    if (!PrintableCrop(state->settings, static_cast<int>(h.HWResolution[0]), static_cast<int>(h.HWResolution[1]),
                       state->crop, error)) {
        FailJob(job, state, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, "page " + std::to_string(page) + ": " + error);
        return false;
    }
    if (!first && h.HWResolution[0] > 0 && h.HWResolution[1] > 0) {
        const Catalog* catalog = SharedCatalog(error);
        const Paper* paper = catalog == nullptr ? nullptr
                                                : catalog->FindPaperBySize(
                                                      static_cast<int>(int64_t{h.cupsWidth} * 2540 / h.HWResolution[0]),
                                                      static_cast<int>(int64_t{h.cupsHeight} * 2540 / h.HWResolution[1]),
                                                      kSizeTolerance);
        if (paper == nullptr || paper->code != state->settings.paperCode)
            papplLogJob(job, PAPPL_LOGLEVEL_WARN, "page %u is not of the job's first paper; it prints on that paper",
                        page);
    }
    if (!RowFormatOf(options->header, state->format, error)) {
        FailJob(job, state, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "page " + std::to_string(page) + ": " + error);
        return false;
    }
    state->row.assign(static_cast<size_t>(state->crop.width) * static_cast<size_t>(state->format.Channels()), 255);
    state->greyRow.assign(static_cast<size_t>(state->crop.width), 255);
    if (state->stream->Cancelled()) return true;  // EndPage ends the job
    if (!ApplyPageOverrides(job, *state, *options, page)) return false;
    const int channels = state->greyPage ? 1 : state->format.Channels();
    if (!state->stream->BeginPage(state->crop.width, state->crop.height, channels, error)) {
        if (state->stream->Cancelled()) return true;
        if (state->sink.Failed()) {
            DeviceFailed(job, state);
        } else {
            FailJob(job, state, PAPPL_JREASON_ABORTED_BY_SYSTEM, "page " + std::to_string(page) + ": " + error);
        }
        return false;
    }
    return true;
}

bool WriteLine(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* /*device*/, unsigned y,
               const unsigned char* line) {
    JobState* state = StateOf(job);
    if (state == nullptr || state->failed || !state->stream || !state->stream->PageOpen()) return false;
    if (papplJobIsCanceled(job)) state->cancel = true;
    if (state->cancel) return true;
    const int top = state->crop.y;
    const auto row = static_cast<int>(y);
    if (row < top || row >= top + state->crop.height) return true;
    CutRow(state->format, std::span<const uint8_t>(line, state->format.LineBytes()), state->crop.x, state->row);
    if (state->greyPage) {
        // A page in black only: its colour lines go to the stream as the
        // grey a monochrome job separates them to.
        for (size_t x = 0; x < state->greyRow.size(); ++x)
            state->greyRow[x] = vxhost::Luminance(state->row[3 * x], state->row[3 * x + 1], state->row[3 * x + 2]);
    }
    std::string error;
    if (!state->stream->PushRow(state->greyPage ? state->greyRow : state->row, error) && !state->stream->Cancelled()) {
        if (state->sink.Failed()) {
            DeviceFailed(job, state);
        } else {
            FailJob(job, state, PAPPL_JREASON_ABORTED_BY_SYSTEM, error);
        }
        return false;
    }
    return true;
}

bool EndPage(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* /*device*/, unsigned page) {
    JobState* state = StateOf(job);
    if (state == nullptr || !state->stream || state->ended) return state != nullptr && !state->failed;
    if (papplJobIsCanceled(job)) state->cancel = true;
    std::string error;
    if (state->cancel || state->failed) {
        // The page ends at the band in progress and the job ends with it, so
        // the printer is left ready for the next job.
        state->ended = true;
        if (!state->stream->Cancel(error) && !state->failed) DeviceFailed(job, state);
        return !state->failed;
    }
    if (!state->stream->EndPage(error)) {
        if (state->sink.Failed()) {
            DeviceFailed(job, state);
        } else {
            FailJob(job, state, PAPPL_JREASON_ABORTED_BY_SYSTEM, "page " + std::to_string(page) + ": " + error);
        }
        return false;
    }
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "page %u printed", page);
    return true;
}

bool EndJob(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* device) {
    std::unique_ptr<JobState> state(StateOf(job));
    papplJobSetData(job, nullptr);
    if (!state) return false;
    std::string error;
    if (state->stream && !state->ended) {
        // A job that failed or was cancelled part way still ends cleanly.
        const bool ok = state->failed || state->cancel ? state->stream->Cancel(error) : state->stream->End(error);
        if (!ok && !state->failed) {
            if (state->sink.Failed()) {
                DeviceFailed(job, state.get());
            } else {
                FailJob(job, state.get(), PAPPL_JREASON_ABORTED_BY_SYSTEM, error);
            }
        }
    }
    papplDeviceFlush(state->ownDevice != nullptr ? state->ownDevice : device);
    const bool ok = !state->failed;
    state.reset();  // closes a device of the job's own before the next job may start
    Gate().Leave(papplJobGetPrinter(job), job);
    return ok;
}

}  // namespace vxprinter
