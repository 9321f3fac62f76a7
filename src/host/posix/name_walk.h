// How the POSIX host reaches the entry that a DOS or OS/2 name stands for:
// folder by folder from the drive's folder, with descriptors, so that what is
// checked is what is then read or written.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/names.h"

namespace kotix {

enum class Access {
  kProbe,   // only examined: nothing is opened at the end
  kRead,    // an existing regular file opened for reading
  kWrite,   // an existing regular file opened for reading and writing
  kCreate,  // as kWrite, or made anew with the spelling given when it exists in no spelling
};

// What a name reached. Every failure is a DOS error number; an entry that is
// missing or may not be followed leaves `number` at 2, 3 or 5 with no descriptor.
struct Reached {
  int number = 0;
  int fd = -1;            // the open file (not for kProbe); the caller closes it
  struct stat status {};  // of what was reached
  bool created = false;   // made just now by this call
  std::string path;       // the host path, as far as the name was followed
  bool refused = false;   // a symbolic link on the way or at the end may not be followed
  // Why it was refused, in plain words, where the error number and the entry
  // found at the path do not tell it (a hard link, a link in place of a file
  // to make); empty otherwise.
  std::string reason;
};

Reached ReachName(std::string_view name, const NameContext& context, Access access);

// Whether a probe that met this error number answers "missing" (the name leads
// nowhere, or may not be examined) rather than stopping: the host could not
// say (out of descriptors, a failing device), and any answer would be a guess.
bool CountsAsMissing(int number);

// Whether an entry in the folder of `name` matches its last component (a
// pattern when it holds wildcards) and passes `accept`. Without wildcards the
// entry is the one that opening the name reaches. `number` is set when the
// search could not be made (see CountsAsMissing); otherwise it stays 0.
bool SearchEntries(std::string_view name, const NameContext& context,
                   const std::function<bool(const struct stat&)>& accept, int& number);

// Removes the entry that the name reaches, a link itself rather than what it
// points to; nothing when it reaches none.
void RemoveName(std::string_view name, const NameContext& context);

// A file reached before, found again by its host path for putting it back or
// removing it: the entry there must still be the very file, by its device and
// inode numbers. ReopenHostFile gives -1 when it is not.
int ReopenHostFile(const std::string& path, uint64_t device, uint64_t inode, int flags);
void RemoveHostFile(const std::string& path, uint64_t device, uint64_t inode);

}  // namespace kotix
