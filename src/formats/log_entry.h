// Frontdoor's text log: a three-line entry for the imported call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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

// Told before the step writes anything: the byte offset from which the entry
// is to go (where the log ends, or its Ctrl-Z). The import keeps it, so that a
// run cut short can be finished.
using LogStart = std::function<void(uint64_t offset)>;

// Appends the entry to the log file `logFilePath`; a missing log ends the run.
void AppendLogEntry(Platform& platform, const ImportedCall& call, std::string_view logFilePath,
                    const LogStart& beforeWriting = {});

// Finishes the log step of a run that was cut short, without a word on the
// console: the entry is appended as the step would have, unless the step
// already wrote it (from the offset its LogStart was told, if it was told).
// `beforeWriting` is told where this begins when `startOffset` did not say.
void CompleteLogEntry(Platform& platform, const ImportedCall& call, std::string_view logFilePath,
                      std::optional<uint64_t> startOffset, const LogStart& beforeWriting = {});

}  // namespace kotix
