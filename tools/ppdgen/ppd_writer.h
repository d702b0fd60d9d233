// The PPD text for the model, from the settings the database answers.
#pragma once

#include <string>

#include "model_settings.h"

namespace ppdgen {

struct PpdIdentity {
    std::string version;         // the driver's version, as the file version
    std::string tableDirectory;  // where the filter finds the model's table file; empty: where it is installed
};

// False with `error` when the settings cannot be written as one PPD (for
// instance a quality whose resolution depends on the media).
bool WritePpd(const ModelSettings& settings, const PpdIdentity& identity, std::string& out, std::string& error);

}  // namespace ppdgen
