// The model database of this printer: every key of the six entry points and
// the internal keys that the list requests read.
#include "catalogue_parts.h"
#include "catalogue_source.h"

namespace prtdep::catalogue {

void DefineCatalogue(build::Catalogue& c) {
    // The status words that string switches compare caller strings with, in
    // pool order: the 23 status item keys, the status classes, the operations.
    c.stringPool({"SSR", "SFA", "RDC", "RST", "TLN", "FEP", "BST", "ECH", "PID", "TRB", "CHD", "CIL",
                  "SPS", "OPT", "LVR", "MID", "HCU", "DJS", "DBS", "DWS", "DOC", "DSC", "CIR", "CL",
                  "NO", "", "Cleaning", "RollerCleaning", "TestPrint", "ChangeHead", "ChangeTank", "UK",
                  "GAL,N", "GAL,W", "VX N5Q0", "N5Q0", "DS", "OF", "CC", "DP", "EJ", "LD",
                  "PR", "ID", "OB", "SL", "WU", "TC", "TP", "ON"});
    DefineRootKeys(c);
    DefinePaperKeys(c);
    DefinePrintModeKeys(c);
    DefineCommandKeys(c);
    DefineDrvSettingKeys(c);
    DefineLmKeys(c);
    DefineMntKeys(c);
    DefinePaKeys(c);
    DefineSmKeys(c);
}

}  // namespace prtdep::catalogue
