// The themes the model catalogue is written in, one source file each.
#pragma once

#include "image_builder.h"

namespace prtdep::catalogue {

void DefineRootKeys(build::Catalogue& c);       // root.cpp
void DefinePaperKeys(build::Catalogue& c);      // paper.cpp
void DefinePrintModeKeys(build::Catalogue& c);  // print_modes.cpp
void DefineCommandKeys(build::Catalogue& c);    // commands.cpp
void DefineDrvSettingKeys(build::Catalogue& c); // drv_settings.cpp
void DefineLmKeys(build::Catalogue& c);         // lm.cpp
void DefineMntKeys(build::Catalogue& c);        // mnt.cpp
void DefinePaKeys(build::Catalogue& c);         // pa.cpp
void DefineSmKeys(build::Catalogue& c);         // sm.cpp

// Shared subtrees: the paper tree answers the page-format command (key 20488)
// beside the paper keys; the print-mode tree answers the print-mode commands.
build::Rule PaperTree();
build::Rule PrintModeTree();

}  // namespace prtdep::catalogue
