// Frontdoor's text log: a three-line entry for the imported call.
#pragma once

#include <string>
#include <string_view>

#include "formats/caller_record.h"

namespace kotix {

class Platform;

// The two text lines of the entry (the empty first line aside), without line
// ends. Control bytes that come from the caller record show as "?", so that a
// name can neither forge log lines nor plant the Ctrl-Z that ends the log.
std::string LogUserLine(const ImportedCall& call);
std::string LogNumberLine(const ImportedCall& call);

// Appends the entry to the log file `logFilePath`; a missing log ends the run.
void AppendLogEntry(Platform& platform, const ImportedCall& call, std::string_view logFilePath);

}  // namespace kotix
