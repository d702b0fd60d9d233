// Root keys: companion component files, the printer-data value names (key 8)
// and the names of the status items (key 18).
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue_parts.h"

namespace prtdep::catalogue {
namespace {

using namespace build;

// The status item keys of the printer's status reply, in string-pool order;
// their stored values are named "KvsSLM_" and the key (selectors 201-223).
constexpr std::array<std::string_view, 23> kStatusItems{
    "SSR", "SFA", "RDC", "RST", "TLN", "FEP", "BST", "ECH", "PID", "TRB", "CHD", "CIL",
    "SPS", "OPT", "LVR", "MID", "HCU", "DJS", "DBS", "DWS", "DOC", "DSC", "CIR"};

// Each row links a selector to its text, and an empty name is a marker rather than a gap:
// DefineRootKeys then builds the text from kStatusItems. A row may therefore leave the name empty
// only if its selector lies in 201 to 223, because the selector is turned into an array index.
struct DataName {
    int32_t selector;
    std::string_view name;  // empty: a status item name (selectors 201-223)
};

// Printer-data value names by selector, in the order the switch tries them.
constexpr DataName kDataNames[] = {
    {1, "KvsUI_CustomPhotoDetect"}, {2, "KvsUI_CustomECPMode"}, {3, "KvsUI_CustomPausePage"},
    {4, "KvsUI_CustomPauseScan"}, {5, "KvsUI_CustomPHAAfter"}, {6, "KvsUI_CustomManualPHA"},
    {7, "KvsUI_CustomCleanAfter"}, {8, "KvsUI_CustomEconomyClean"}, {9, "KvsUI_CustomInkOutDetect"},
    {10, "KvsUI_CustomPreventTrans"}, {11, "KvsUI_CustomEnableSealedPrintMode"}, {12, "KvsUI_CustomEvenlyPrint"},
    {51, "KvsUI_InkDry"},
    {101, "KvsSLM_CHDID"}, {102, "KvsSLM_CartridgeDetectID"},
    {201, ""}, {202, ""}, {203, ""}, {204, ""}, {205, ""}, {206, ""}, {207, ""}, {208, ""},
    {209, ""}, {210, ""}, {211, ""}, {212, ""}, {213, ""}, {214, ""}, {215, ""}, {216, ""},
    {217, ""}, {218, ""}, {219, ""}, {220, ""}, {221, ""}, {222, ""}, {223, ""},
    {301, "KvsSLM_DeviceID"}, {302, "KvsSLM_Status"}, {303, "KvsSLM_UserName"}, {304, "KvsSLM_PaperSource"},
    {305, "KvsSLM_JobId"}, {306, "KvsSLM_Page"}, {307, "KvsSLM_Notify"}, {308, "KvsSLM_ECP"},
    {310, "KvsSLM_TimeLastUpdated"}, {311, "KvsSLM_CartridgeJobInfo"}, {313, "KvsSLM_Version"},
    {314, "KvsSLM_LMStatusType"}, {315, "KvsSLM_LMStatusNoofParam"}, {316, "KvsSLM_LMStatusParam1"},
    {317, "KvsSLM_LMStatusParam2"}, {318, "KvsSLM_LMStatusParam3"}, {319, "KvsSLM_LMStatusParam4"},
    {320, "KvsSLM_LMStatusParam5"}, {326, "KvsSLM_LMStatusMagicNumber"}, {327, "KvsSLM_DisplayDialog"},
    {151, "KvsUI_AutoPowerOn"}, {152, "KvsUI_AutoPowerOff"}, {153, "KvsUI_SilentModeEnable"},
    {154, "KvsUI_SilentModeTime"}, {156, "KvsUI_InkAlertEnable"},
    {402, "KvsUI_ManageablePrinter"}, {403, "KvsUI_ShipmentPlace"}, {404, "KvsUI_LanguageDefault"},
    {405, "KvsUI_LanguageCurrent"}, {406, "KvsUI_LanguageSelect"},
    {321, "KvsSLM_Bidirection"}, {322, "KvsSLM_AllowCancel"}, {323, "KvsSLM_WriteError"},
    {324, "KvsSLM_DifferentPrinter"}, {309, "KvsSLM_BSCCStatus"}, {325, "KvsSLM_StatusInfo"},
    {501, "KvsPP_Counter"}, {502, "KvsPP_LMCheck"}, {503, "KvsPP_TurnPage"}, {504, "KvsPP_DupInfo"},
};

// Selector of the first entry of kStatusItems; subtracting it gives the index, so 201 leads to
// "SSR" at 0 and 223 to "CIR" at 22. Inserting or reordering status items shifts the name behind
// every later selector.
constexpr int32_t kFirstStatusSelector = 201;

// Keys 8 and 18 both build their status names here, which keeps the two answers for one item
// identical. The item is copied into a std::string first because a literal and a string_view
// cannot be joined with +.
std::string StatusItemName(std::string_view item) { return "KvsSLM_" + std::string(item); }

// This model's chosen values: the display names the host installs the port
// driver and the print processor under.
constexpr std::string_view kPortDriverName = "VX Series USB/LPT Port Driver";
constexpr std::string_view kPrintProcessorName = "VX Series Raster Processor";
// Pins the lengths of both names at compile time. Changing a name to another length stops the
// build until the number here is changed too; an edit that keeps the length passes unnoticed.
static_assert(kPortDriverName.size() == 29 && kPrintProcessorName.size() == 26);

}  // namespace

// Nearly all root keys are constants that ignore the caller's settings. Key 8 is chosen by integer
// parameter 0 and key 18 by string 0.
void DefineRootKeys(Catalogue& c) {
    c.key(2, wtext("1.50"));
    c.key(3, wtext("kvsub38.dll"));
    c.key(4, i8({1}));
    c.key(5, i8({102}));
    c.key(6, i8({103}));
    c.key(7, i8({102}));

    std::vector<Case> names;
    for (const DataName& d : kDataNames) {
        // Selector 205, for example, has an empty name, gives index 4 and so "TLN", and ends up as
        // "KvsSLM_TLN".
        const std::string name = d.name.empty()
                                     ? StatusItemName(kStatusItems[static_cast<size_t>(d.selector - kFirstStatusSelector)])
                                     : std::string(d.name);
        names.push_back(on(d.selector, wtext(name)));
    }
    // There is no otherwise case, so a selector without a row, such as 155 or 312, gets no name
    // from this switch.
    c.key(8, sw(0, names));

    c.key(9, i8({0}));
    c.key(10, wtext("kvssm38.exe"));
    c.key(11, wtext("kvssh38.hlp"));
    c.key(12, i8({1}));
    c.key(13, i8({0}));
    c.key(14, i8({11}));
    c.key(15, i8({1}));
    c.key(16, wtext("kvsmh38.hlp"));
    // 17603 does not fit 8 bits, hence the wider leaf among the i8 ones.
    c.key(17, i16({17603}));

    std::vector<Case> items;
    for (std::string_view item : kStatusItems) items.push_back(str(item, wtext(StatusItemName(item))));
    // Answers by item key what key 8 answers by number: "CHD" here and selector 211 there both
    // give "KvsSLM_CHD".
    c.key(18, strSw(0, items));

    c.key(19, wtext("kvsur38.dll"));
    c.key(20, wtext("kvssr38.dll"));
    c.key(21, i8({1}));
    c.key(22, i8({1}));
    c.key(23, i8({3, 1}));
    c.key(24, wtext("kvspi38.dll"));
    c.key(25, wtext(kPortDriverName));
    c.key(26, wtext("kvsss38.smr"));
    c.key(27, wtext("kvsss38.exe"));
    c.key(28, wtext("ZA Zidizi Dovodez"));
    c.key(29, wtext("kvsin38.ini"));
    c.key(30, wtext("calmod.dll"));  // the calibration library
    c.key(31, i8({0}));
    // The numbering skips 32 here.
    c.key(33, i8({1}));
    c.key(34, i8({0}));
    c.key(35, wtext(kPrintProcessorName));
    c.key(36, i8({1}));
    c.key(37, wtext("kvssd38.exe"));
    c.key(38, wtext("kvspp38.dll"));
    c.key(39, wtext("kvsfu38.dll"));
}

}  // namespace prtdep::catalogue
