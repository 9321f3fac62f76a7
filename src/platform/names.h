// How a DOS or OS/2 file name is found on the host: drive letters, both
// separators, and names matched without regard to the case of A to Z.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kotix {

// What a translated name leads to on the host.
enum class NameState {
  kExists,       // the entry is there; a symbolic link counts as what it points to
  kLastMissing,  // every directory on the way is there, the entry itself is not
  kPathMissing,  // a directory on the way is missing or is a file, or the drive is unset
  kUnchecked,    // the way could not be examined (no search permission, a link loop...):
                 // the path is spelt as given and the host's own answer decides
  kRefused,      // a symbolic link on the way or at the end may not be followed
};

struct HostName {
  std::string path;  // the host path; for a missing last entry, spelt as given
  NameState state = NameState::kPathMissing;
};

// The folder listings that one run has read, so that no folder is listed twice
// for the case matching. A listing is keyed by the folder's identity on the
// host and read again only when the folder's change stamp differs.
struct FolderListing {
  bool listed = false;
  std::array<int64_t, 5> stamp{};
  std::vector<std::string> names;  // as the host lists them
};
struct NameCache {
  std::map<std::pair<uint64_t, uint64_t>, FolderListing> folders;
  // What the host keeps for the run besides, of its own type (folders it
  // holds open, so that the next name in them is not walked again).
  std::shared_ptr<void> host;
};

// Where names are looked up. Relative names start at baseDirectory (empty: the
// working directory); drive X is the host directory that
// hostVariable("KOTIX_DRIVE_X") names, and does not exist while that is empty.
// Without a cache every look-up lists the folders it needs anew.
struct NameContext {
  std::string baseDirectory;
  std::function<std::string(std::string_view)> hostVariable;
  NameCache* cache = nullptr;
  // The last component is one of kotix's own names and is found only as
  // spelt: no other spelling is looked for, so its folder is not listed.
  bool exactLast = false;
};

// The first `limit` characters of a name. A NUL ends a name early, as it ends
// every name that DOS or OS/2 is given.
std::string_view CutName(std::string_view name, size_t limit);

// The host path of a name that is opened, created or examined. Wildcards are
// ordinary characters here.
HostName TranslateName(std::string_view name, const NameContext& context);

// A name split for a directory search: its directory found on the host, and
// its last component as given, which may hold wildcards. An empty pattern when
// the name has no last component (a bare root), which names no entry.
struct SearchTarget {
  HostName directory;
  std::string pattern;
};
SearchTarget TranslateSearch(std::string_view name, const NameContext& context);

bool HasWildcards(std::string_view component);
// Equal when only the case of the letters A to Z differs.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);
// A shell pattern of `*` and `?` without regard to the case of A to Z; every
// other character, '[' included, stands for itself.
bool MatchesPattern(std::string_view pattern, std::string_view name);

// The entries of a host directory (never "." or "..") that a component names:
// by pattern when it holds wildcards, otherwise by spelling without regard to
// case. In byte order; empty when the directory cannot be read.
std::vector<std::string> MatchingEntries(const std::string& directory, std::string_view component);

std::string JoinHostPath(std::string_view directory, std::string_view entry);

// For messages: a host path as the sysop can find it from anywhere.
std::string AbsoluteHostPath(const std::string& path);
// For messages: why `name` leads to no host path, such as "KOTIX_DRIVE_C is
// unset, so drive C: does not exist" or "the folder C:\TG, /srv/c/TG, does
// not exist". `isSet` tells a host variable that is set but empty from one
// that is unset.
std::string WhyNotReached(std::string_view name, const NameContext& context,
                          const std::function<bool(std::string_view)>& isSet);
// For messages: the host's own words for a run-time error whose cause it
// knows better (access denied, a full disk, a medium it may not write), found
// again on the host at `hostPath`; empty where the common words serve.
std::string HostFileReason(int number, const std::string& hostPath);

}  // namespace kotix
