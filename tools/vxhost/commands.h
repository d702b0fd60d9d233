// The commands of vxhost.
#pragma once

#include "command_line.h"

namespace vxhost {

// Makes each command's CommandInfo reachable from other sources; cmd_testchart.cpp defines the
// test chart's.
extern const CommandInfo kTestChartCommand;
extern const CommandInfo kPrintCommand;
extern const CommandInfo kDecodeCommand;
extern const CommandInfo kQueryCommand;
extern const CommandInfo kCalibrateCommand;
extern const CommandInfo kMakeTableCommand;

}  // namespace vxhost
