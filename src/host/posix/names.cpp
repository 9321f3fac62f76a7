// How the POSIX host finds DOS and OS/2 names: drive folders, both
// separators, entries matched without regard to case, and symbolic links
// followed only where their owner answers for what they point to. A name is
// walked folder by folder with descriptors (openat), so that a link swapped in
// between a look and an open gains nothing. See names.h and name_walk.h.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "host/posix/name_walk.h"

namespace kotix {
namespace {

// A folder on the way is held open only to look into it, which needs no
// permission to read it.
#if defined(O_PATH)
constexpr int kFolderMode = O_PATH;
#elif defined(O_SEARCH)
constexpr int kFolderMode = O_SEARCH;
#else
constexpr int kFolderMode = O_RDONLY;
#endif
constexpr int kFolderFlags = kFolderMode | O_DIRECTORY | O_CLOEXEC;
// Nothing at the end of a name is opened in a way that can wait (a FIFO) or
// that can take a terminal. On a regular file O_NONBLOCK changes nothing.
constexpr int kFileFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// As many links as the host itself follows in one name.
constexpr int kMaxLinks = 40;

constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;

bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

int OpenErrorNumber(int error) {
  switch (error) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
    case ENOMEM:
      return kTooManyOpenFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 101;
    case EROFS:
      return 150;
    case EIO:
      // The device failed while the file was looked up or opened: a read.
      return 161;
    default:
      return kAccessDenied;
  }
}

char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string_view OpenableDirectory(std::string_view directory) {
  return directory.empty() ? std::string_view(".") : directory;
}

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Reset(); }

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

int OpenAt(int folder, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(folder, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// What one component is wanted as.
enum class Want { kFolder, kProbe, kRead, kWrite };

int OpenFlags(Want want) {
  switch (want) {
    case Want::kFolder:
      return kFolderFlags | O_NOFOLLOW;
    case Want::kRead:
      return O_RDONLY | kFileFlags;
    default:
      return O_RDWR | kFileFlags;
  }
}

// What a component led to.
enum class Kind {
  kMissing,   // no entry of that spelling
  kDangling,  // a symbolic link that leads to nothing
  kRefused,   // a symbolic link that may not be followed
  kEntry,     // an entry: `status` says what it is
  kFailed,    // the host refused to say: `number`
};

struct Found {
  Kind kind = Kind::kMissing;
  // The folder (Want::kFolder) or the opened file; not open when the entry is
  // of another type than wanted (a file on the way, a folder or a FIFO at the end).
  Descriptor fd;
  struct stat status {};  // kEntry; for a folder opened directly, only after a link
  int number = 0;
  std::string name;  // the spelling in its folder
  bool throughLink = false;
};

Found Failed(int number) {
  Found found;
  found.kind = Kind::kFailed;
  found.number = number;
  return found;
}

// One walk: the links it has followed and where its folder listings are kept.
struct Walk {
  NameCache* cache;
  NameCache own{};
  int links = 0;
  NameCache& Listings() { return cache != nullptr ? *cache : own; }
};

Found Look(int folder, const std::string& name, Want want, Walk& walk);

// A link's text followed as the host reads it: from the root or from the
// link's own folder, spelt exactly, each link on the way under the same rule.
Found FollowText(int folder, std::string_view text, Want want, Walk& walk) {
  Descriptor current(text.starts_with('/') ? OpenAt(AT_FDCWD, "/", kFolderFlags)
                                           : OpenAt(folder, ".", kFolderFlags));
  if (!current.IsOpen()) return Failed(OpenErrorNumber(errno));
  std::vector<std::string> components;
  size_t at = 0;
  while (at < text.size()) {
    const size_t next = std::min(text.find('/', at), text.size());
    if (next > at) components.emplace_back(text.substr(at, next - at));
    at = next + 1;
  }
  if (components.empty() || text.ends_with('/')) components.emplace_back(".");
  for (size_t i = 0; i + 1 < components.size(); ++i) {
    Found next = Look(current.Get(), components[i], Want::kFolder, walk);
    if (next.kind != Kind::kEntry) return next;
    if (!next.fd.IsOpen()) return Found{};  // a file on the way: the link leads nowhere
    current = std::move(next.fd);
  }
  return Look(current.Get(), components.back(), want, walk);
}

// A symbolic link is followed only when its owner is root or the owner of
// what it leads to, as checked on what was actually opened.
Found FollowLink(int folder, const std::string& name, const struct stat& link, Want want,
                 Walk& walk) {
  if (++walk.links > kMaxLinks) return Failed(kPathNotFound);
  std::string text(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(folder, name.c_str(), text.data(), text.size());
  if (length < 0) return Failed(errno == ENOENT ? kFileNotFound : OpenErrorNumber(errno));
  if (static_cast<size_t>(length) >= text.size()) return Failed(kPathNotFound);
  text.resize(static_cast<size_t>(length));
  Found refused;
  refused.kind = Kind::kRefused;
  refused.name = name;
  // The text read must be that link's: the same entry before and after.
  struct stat again;
  if (::fstatat(folder, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 ||
      again.st_dev != link.st_dev || again.st_ino != link.st_ino) {
    return refused;
  }
  Found reached = FollowText(folder, text, want, walk);
  reached.name = name;
  reached.throughLink = true;
  if (reached.kind == Kind::kMissing) reached.kind = Kind::kDangling;
  if (reached.kind != Kind::kEntry) return reached;
  if (want == Want::kFolder && reached.fd.IsOpen() && ::fstat(reached.fd.Get(), &reached.status)) {
    return Failed(OpenErrorNumber(errno));
  }
  if (link.st_uid != 0 && link.st_uid != reached.status.st_uid) return refused;
  return reached;
}

// One entry of a folder by its exact spelling.
Found Look(int folder, const std::string& name, Want want, Walk& walk) {
  Found found;
  found.name = name;
  if (want != Want::kProbe) {
    const int fd = OpenAt(folder, name.c_str(), OpenFlags(want));
    if (fd >= 0) {
      found.kind = Kind::kEntry;
      found.fd = Descriptor(fd);
      if (want != Want::kFolder && ::fstat(fd, &found.status) != 0) {
        return Failed(OpenErrorNumber(errno));
      }
      return found;
    }
    const int error = errno;
    if (error == ENOENT) return found;
    // A link, or an entry of another type than wanted, is examined below;
    // every other answer is the host's.
    if (error != ELOOP && error != EMLINK && error != ENOTDIR && error != EISDIR &&
        error != ENXIO && error != EOPNOTSUPP) {
      return Failed(OpenErrorNumber(error));
    }
  }
  if (::fstatat(folder, name.c_str(), &found.status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return found;
    return Failed(OpenErrorNumber(errno));
  }
  if (S_ISLNK(found.status.st_mode)) return FollowLink(folder, name, found.status, want, walk);
  found.kind = Kind::kEntry;
  return found;
}

// What tells a folder's state apart: it changes whenever an entry comes or goes.
std::array<int64_t, 5> ChangeStamp(const struct stat& status) {
#if defined(__APPLE__)
  const struct timespec& modified = status.st_mtimespec;
  const struct timespec& changed = status.st_ctimespec;
#else
  const struct timespec& modified = status.st_mtim;
  const struct timespec& changed = status.st_ctim;
#endif
  return {modified.tv_sec, modified.tv_nsec, changed.tv_sec, changed.tv_nsec,
          static_cast<int64_t>(status.st_size)};
}

FolderListing& ListingOf(Walk& walk, const struct stat& status) {
  return walk.Listings()
      .folders[{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)}];
}

// The names of a folder's entries, listed once per walk or per run, and again
// only when the folder has changed since.
int ListFolder(int folder, Walk& walk, const std::vector<std::string>*& names) {
  struct stat status;
  if (::fstat(folder, &status) != 0) return OpenErrorNumber(errno);
  const std::array<int64_t, 5> stamp = ChangeStamp(status);
  FolderListing& listing = ListingOf(walk, status);
  names = &listing.names;
  if (listing.listed && listing.stamp == stamp) return 0;
  listing.names.clear();
  const int fd = OpenAt(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && OutOfDescriptors(errno)) return kTooManyOpenFiles;
  DIR* entries = fd < 0 ? nullptr : ::fdopendir(fd);
  if (fd >= 0 && entries == nullptr) {
    const int error = errno;
    ::close(fd);
    if (OutOfDescriptors(error) || error == ENOMEM) return kTooManyOpenFiles;
  }
  // A folder that cannot be listed simply offers no other spelling.
  if (entries != nullptr) {
    while (const dirent* item = ::readdir(entries)) {
      const std::string_view entry = item->d_name;
      if (entry != "." && entry != "..") listing.names.emplace_back(entry);
    }
    ::closedir(entries);
  }
  listing.listed = true;
  listing.stamp = stamp;
  return 0;
}

// The names that `wanted` picks, in byte order. A folder's names are kept as
// it gives them: sorting ten thousand of them would cost more than reading them.
template <typename Wanted>
std::vector<std::string_view> InByteOrder(const std::vector<std::string>& names, Wanted wanted) {
  std::vector<std::string_view> picked;
  for (const std::string& name : names) {
    if (wanted(name)) picked.emplace_back(name);
  }
  std::sort(picked.begin(), picked.end());
  return picked;
}

std::string UpperCase(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = FoldCase(c);
  return upper;
}

// Looking up one spelling costs about what two or three entries of a listing
// cost, and a folder's size on the host says roughly how many entries it
// holds: about this many bytes of it for each spelling that is cheaper to
// look up than to list the folder for.
constexpr uint64_t kFolderBytesPerSpelling = 80;
constexpr size_t kMostLettersSpelt = 16;

// Whether a name's other spellings are fewer than listing its folder would
// cost. A folder that this run has listed already, and that has not changed
// since, is looked up in its listing instead.
bool FewSpellings(int folder, std::string_view name, Walk& walk) {
  const auto letters = static_cast<size_t>(std::count_if(name.begin(), name.end(), IsLetter));
  if (letters > kMostLettersSpelt) return false;
  struct stat status;
  if (::fstat(folder, &status) != 0) return false;
  const auto& folders = walk.Listings().folders;
  const auto listing =
      folders.find({static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)});
  if (listing != folders.end() && listing->second.listed &&
      listing->second.stamp == ChangeStamp(status)) {
    return false;
  }
  return (uint64_t{1} << letters) <=
         static_cast<uint64_t>(status.st_size) / kFolderBytesPerSpelling;
}

// Calls `visit` with every spelling of `name` that differs from it only in the
// case of A to Z, in byte order (capitals before small letters, the first
// letter weighing most), until it answers true.
template <typename Visit>
bool EverySpelling(std::string_view name, Visit visit) {
  std::vector<size_t> letters;
  for (size_t i = 0; i < name.size(); ++i) {
    if (IsLetter(name[i])) letters.push_back(i);
  }
  std::string spelling(name);
  for (uint64_t small = 0; small < (uint64_t{1} << letters.size()); ++small) {
    for (size_t j = 0; j < letters.size(); ++j) {
      const char upper = FoldCase(name[letters[j]]);
      const bool isSmall = ((small >> (letters.size() - 1 - j)) & 1) != 0;
      spelling[letters[j]] = isSmall ? static_cast<char>(upper + 32) : upper;
    }
    if (visit(spelling)) return true;
  }
  return false;
}

// An entry under any spelling: the exact one wins, then the first in byte
// order among the others (the all-capitals spelling, when it is there, is
// always that first one, so the usual DOS tree needs no listing). A link that
// leads nowhere or may not be followed counts as missing; when no spelling
// leads anywhere, the first entry met says why. Without `anySpelling` only the
// exact spelling is looked at.
Found Step(int folder, std::string_view component, Want want, Walk& walk, bool anySpelling = true) {
  const std::string exact(component);
  Found first = Look(folder, exact, want, walk);
  if (first.kind == Kind::kEntry || first.kind == Kind::kFailed || !anySpelling) return first;
  auto decides = [&first](Found& other) {
    if (other.kind == Kind::kEntry || other.kind == Kind::kFailed) return true;
    if (first.kind == Kind::kMissing) first = std::move(other);
    return false;
  };
  const std::string upper = UpperCase(exact);
  if (upper != exact) {
    Found other = Look(folder, upper, want, walk);
    if (decides(other)) return other;
  }
  // The other spellings are looked up one by one where they are few for the
  // folder's size: the same entry wins as from a listing, for much less than
  // listing a folder of thousands of entries costs.
  std::optional<Found> decided;
  auto look = [&](const std::string& name) {
    if (name == exact || name == upper) return false;
    Found other = Look(folder, name, want, walk);
    if (decides(other)) decided = std::move(other);
    return decided.has_value();
  };
  if (FewSpellings(folder, exact, walk)) {
    if (EverySpelling(exact, look)) return std::move(*decided);
  } else {
    const std::vector<std::string>* names = nullptr;
    if (const int number = ListFolder(folder, walk, names)) return Failed(number);
    for (std::string_view name : InByteOrder(
             *names, [&](std::string_view name) { return SameNameIgnoringCase(name, exact); })) {
      if (look(std::string(name))) return std::move(*decided);
    }
  }
  if (first.kind == Kind::kMissing) first.name = exact;
  return first;
}

// A name taken apart: where it starts on the host and the components after,
// with "." and ".." already applied as DOS applies them.
struct ParsedName {
  bool driveUnset = false;
  bool aboveRoot = false;  // a ".." would climb above the drive's or the host's root
  std::string root;        // empty: the working directory
  std::vector<std::string_view> components;
};

ParsedName Parse(std::string_view name, const NameContext& context) {
  ParsedName parsed;
  std::string_view rest = name;
  bool relative = false;
  if (name.size() >= 2 && IsLetter(name[0]) && name[1] == ':') {
    // "C:\FD" and "C:FD" both start at the drive's root: the host keeps no
    // current directory per drive.
    std::string variable = "KOTIX_DRIVE_";
    variable.push_back(FoldCase(name[0]));
    parsed.root = context.hostVariable ? context.hostVariable(variable) : std::string();
    parsed.driveUnset = parsed.root.empty();
    rest = name.substr(2);
  } else if (!name.empty() && IsSeparator(name[0])) {
    parsed.root = "/";
  } else {
    parsed.root = context.baseDirectory;
    relative = true;
  }
  size_t at = 0;
  while (at < rest.size()) {
    while (at < rest.size() && IsSeparator(rest[at])) ++at;
    const size_t start = at;
    while (at < rest.size() && !IsSeparator(rest[at])) ++at;
    const std::string_view component = rest.substr(start, at - start);
    // A "." at the end stays: "C:\FD\." asks whether the folder can be entered.
    if (component.empty() || (component == "." && at < rest.size())) continue;
    if (component != "..") {
      parsed.components.push_back(component);
    } else if (!parsed.components.empty() && parsed.components.back() != "..") {
      parsed.components.pop_back();
    } else if (relative) {
      // Above the working directory, which the sysop chose: its own parent.
      parsed.components.push_back(component);
    } else {
      parsed.aboveRoot = true;
    }
  }
  return parsed;
}

std::string JoinAll(std::string path, std::span<const std::string_view> components) {
  for (std::string_view component : components) path = JoinHostPath(path, component);
  return path;
}

// A name walked to the folder of its last component.
struct WalkedName {
  int number = 0;        // 0, or why the folder was not reached: 3, 4 or 5
  bool refused = false;  // a link on the way may not be followed
  Descriptor own;        // the folder, unless the run holds it (then only `folder`)
  int folder = -1;
  std::string path;        // the folder's host path; on a failure, the way as far as given
  std::string last;        // the last component as given
  bool emptyName = false;  // no name at all, which names no file
};

// The folders that names of the run ended in, held open for the next names in
// them: by the name's start and its folder's components as given. A few are
// enough: kotix's names lie in two folders below a drive's root.
struct HeldFolder {
  std::string key;
  Descriptor folder;
  std::string path;
};
struct HeldFolders {
  std::vector<HeldFolder> folders;
};
constexpr size_t kHeldFolders = 4;

HeldFolders* HeldOf(Walk& walk) {
  if (walk.cache == nullptr) return nullptr;
  if (!walk.cache->host) walk.cache->host = std::make_shared<HeldFolders>();
  return static_cast<HeldFolders*>(walk.cache->host.get());
}

// Gives the held folders back, for a run short of descriptors; only between
// walks, when none of them is in use.
bool ReleaseHeld(const NameContext& context) {
  if (context.cache == nullptr || !context.cache->host) return false;
  auto* held = static_cast<HeldFolders*>(context.cache->host.get());
  const bool any = !held->folders.empty();
  held->folders.clear();
  return any;
}

std::string FolderKey(const std::string& root, std::span<const std::string_view> components) {
  std::string key = root;
  for (std::string_view component : components) {
    key.push_back('\\');
    key.append(component);
  }
  return key;
}

int OpenRoot(const std::string& root, Descriptor& folder) {
  // The drive's folder and the working directory are the sysop's own: taken
  // as they are, links included.
  folder = Descriptor(OpenAt(AT_FDCWD, std::string(OpenableDirectory(root)).c_str(), kFolderFlags));
  if (folder.IsOpen()) return 0;
  return (errno == ENOENT || errno == ENOTDIR) ? kPathNotFound : OpenErrorNumber(errno);
}

WalkedName WalkFolders(std::string_view name, const NameContext& context, Walk& walk) {
  const ParsedName parsed = Parse(name, context);
  WalkedName walked;
  std::span<const std::string_view> components = parsed.components;
  if (parsed.driveUnset || parsed.aboveRoot) {
    walked.number = kPathNotFound;
    if (!parsed.driveUnset) walked.path = JoinAll(parsed.root, components);
    return walked;
  }
  walked.emptyName = name.empty();
  const size_t folders = components.empty() ? 0 : components.size() - 1;
  // Where the walk starts: the deepest folder of the name that the run holds,
  // else the name's root.
  HeldFolders* held = HeldOf(walk);
  size_t start = 0;
  if (held != nullptr) {
    for (size_t depth = folders + 1; depth-- > 0 && walked.folder < 0;) {
      const std::string key = FolderKey(parsed.root, components.first(depth));
      for (const HeldFolder& entry : held->folders) {
        if (entry.key != key) continue;
        walked.folder = entry.folder.Get();
        walked.path = entry.path;
        start = depth;
        break;
      }
    }
  }
  if (walked.folder < 0) {
    walked.path = parsed.root;
    if (const int number = OpenRoot(parsed.root, walked.own)) {
      walked.number = number;
      walked.path = JoinAll(parsed.root, components);
      return walked;
    }
    walked.folder = walked.own.Get();
  }
  for (size_t i = start; i < folders; ++i) {
    Found next = Step(walked.folder, components[i], Want::kFolder, walk);
    if (next.kind == Kind::kEntry && next.fd.IsOpen()) {
      walked.own = std::move(next.fd);
      walked.folder = walked.own.Get();
      walked.path = JoinHostPath(walked.path, next.name);
      continue;
    }
    walked.own.Reset();
    walked.folder = -1;
    walked.refused = next.kind == Kind::kRefused;
    walked.number = next.kind == Kind::kFailed ? next.number
                    : walked.refused           ? kAccessDenied
                                               : kPathNotFound;
    walked.path = JoinAll(JoinHostPath(walked.path, next.name), components.subspan(i + 1));
    return walked;
  }
  // A root of its own is opened again: one call, and no descriptor held.
  if (held != nullptr && walked.own.IsOpen() && folders > 0) {
    if (held->folders.size() >= kHeldFolders) held->folders.erase(held->folders.begin());
    held->folders.push_back(
        {FolderKey(parsed.root, components.first(folders)), std::move(walked.own), walked.path});
  }
  if (!components.empty()) walked.last = components.back();
  return walked;
}

Want WantFor(Access access) {
  switch (access) {
    case Access::kProbe:
      return Want::kProbe;
    case Access::kRead:
      return Want::kRead;
    default:
      return Want::kWrite;
  }
}

// Refuses what was opened when it may not be used: not a regular file, the
// read-only attribute for writing, or a second name of another user's file in
// a folder of someone else (a hard link, which the kernel's
// fs.protected_hardlinks prevents only where it is switched on).
void CheckOpened(Reached& reached, const Found& found, int folder, bool writing) {
  if (!S_ISREG(reached.status.st_mode) || (writing && (reached.status.st_mode & S_IWUSR) == 0)) {
    reached.number = kAccessDenied;
  } else if (reached.status.st_nlink > 1 && !found.throughLink) {
    struct stat owner;
    if (::fstat(folder, &owner) != 0 ||
        (owner.st_uid != 0 && owner.st_uid != reached.status.st_uid)) {
      reached.number = kAccessDenied;
      reached.reason =
          "it is a second name (a hard link) of a file of another user, in a folder that belongs "
          "neither to root nor to that user";
    }
  }
  if (reached.number != 0 && reached.fd >= 0) {
    ::close(reached.fd);
    reached.fd = -1;
  }
}

// Makes a file that exists in no spelling, with the spelling given; never
// through a link (O_EXCL). False when an entry came in the meantime.
bool MakeFile(Reached& reached, int folder, const std::string& name) {
  const int fd = OpenAt(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | kFileFlags, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    reached.number = errno == ENOENT ? kPathNotFound : OpenErrorNumber(errno);
    return true;
  }
  if (::fstat(fd, &reached.status) != 0) {
    // Made just now but not usable: it must not outlive the failure.
    reached.number = OpenErrorNumber(errno);
    ::close(fd);
    ::unlinkat(folder, name.c_str(), 0);
    return true;
  }
  reached.fd = fd;
  reached.created = true;
  return true;
}

// A listing kept of the folder learns of the entry made in it by this run, so
// that the folder need not be listed again.
void NoteMade(int folder, Walk& walk, const std::string& name) {
  if (walk.Listings().folders.empty()) return;  // no folder listed yet: nothing to learn
  struct stat status;
  if (::fstat(folder, &status) != 0) return;
  FolderListing& listing = ListingOf(walk, status);
  if (!listing.listed) return;
  if (std::find(listing.names.begin(), listing.names.end(), name) == listing.names.end()) {
    listing.names.push_back(name);
  }
  listing.stamp = ChangeStamp(status);
}

Reached ReachOnce(std::string_view name, const NameContext& context, Access access, bool& again) {
  again = false;
  Walk walk{context.cache};
  WalkedName walked = WalkFolders(name, context, walk);
  Reached reached;
  reached.path = walked.path;
  reached.number = walked.number;
  reached.refused = walked.refused;
  if (walked.number != 0) return reached;
  if (walked.last.empty()) {
    // A bare root names its folder; an empty name names nothing.
    if (walked.emptyName) {
      reached.number = kFileNotFound;
    } else if (::fstat(walked.folder, &reached.status) != 0) {
      reached.number = OpenErrorNumber(errno);
    } else if (access != Access::kProbe) {
      reached.number = kAccessDenied;
    }
    if (reached.path.empty() && !walked.emptyName) reached.path = ".";
    return reached;
  }
  Found found = Step(walked.folder, walked.last, WantFor(access), walk, !context.exactLast);
  reached.path = JoinHostPath(walked.path, found.name);
  switch (found.kind) {
    case Kind::kFailed:
      reached.number = found.number;
      return reached;
    case Kind::kRefused:
      reached.number = kAccessDenied;
      reached.refused = true;
      return reached;
    case Kind::kDangling:
      // Never made through the link: the file would land where it points.
      reached.number = access == Access::kCreate ? kAccessDenied : kFileNotFound;
      if (access == Access::kCreate) {
        reached.reason =
            "a symbolic link that points nowhere is in its place, and no file is made through a "
            "link";
      }
      return reached;
    case Kind::kMissing:
      if (access != Access::kCreate) {
        reached.number = kFileNotFound;
      } else {
        again = !MakeFile(reached, walked.folder, found.name);
        if (reached.created && walk.cache != nullptr) NoteMade(walked.folder, walk, found.name);
      }
      return reached;
    case Kind::kEntry:
      break;
  }
  reached.status = found.status;
  if (access == Access::kProbe) return reached;
  if (!found.fd.IsOpen()) {
    reached.number = kAccessDenied;
    return reached;
  }
  reached.fd = found.fd.Release();
  CheckOpened(reached, found, walked.folder, access != Access::kRead);
  return reached;
}

// A host path walked to its folder, exactly as spelt.
int WalkHostPath(const std::string& path, Descriptor& folder, std::string& last) {
  const size_t slash = path.rfind('/');
  last = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string way = slash == std::string::npos ? "." : path.substr(0, slash);
  Walk walk{nullptr};
  Found found = FollowText(AT_FDCWD, way.empty() ? "/" : way, Want::kFolder, walk);
  if (found.kind != Kind::kEntry || !found.fd.IsOpen()) return kPathNotFound;
  folder = std::move(found.fd);
  return 0;
}

bool IsFile(const struct stat& status, uint64_t device, uint64_t inode) {
  return static_cast<uint64_t>(status.st_dev) == device &&
         static_cast<uint64_t>(status.st_ino) == inode;
}

}  // namespace

bool CountsAsMissing(int number) {
  return number == kFileNotFound || number == kPathNotFound || number == kAccessDenied;
}

Reached ReachName(std::string_view name, const NameContext& context, Access access) {
  // An entry that comes between the look and the making is looked at anew;
  // one that the run could not reach for want of descriptors, once more
  // without the folders it holds.
  bool released = false;
  for (int attempt = 0;; ++attempt) {
    bool again = false;
    Reached reached = ReachOnce(name, context, access, again);
    if (reached.number == kTooManyOpenFiles && !released && ReleaseHeld(context)) {
      released = true;
      continue;
    }
    if (!again) return reached;
    if (attempt == 2) {
      reached.number = kAccessDenied;
      return reached;
    }
  }
}

namespace {

bool SearchOnce(std::string_view name, const NameContext& context,
                const std::function<bool(const struct stat&)>& accept, int& number) {
  number = 0;
  Walk walk{context.cache};
  const WalkedName walked = WalkFolders(name, context, walk);
  if (walked.number != 0 || walked.last.empty()) {
    if (!CountsAsMissing(walked.number)) number = walked.number;
    return false;
  }
  auto passes = [&](Found found) {
    if (found.kind == Kind::kFailed && !CountsAsMissing(found.number)) number = found.number;
    return found.kind == Kind::kEntry && accept(found.status);
  };
  if (!HasWildcards(walked.last))
    return passes(Step(walked.folder, walked.last, Want::kProbe, walk, !context.exactLast));
  const std::vector<std::string>* names = nullptr;
  if (const int failure = ListFolder(walked.folder, walk, names)) {
    number = failure;
    return false;
  }
  for (std::string_view entry : InByteOrder(
           *names, [&](std::string_view entry) { return MatchesPattern(walked.last, entry); })) {
    if (passes(Look(walked.folder, std::string(entry), Want::kProbe, walk))) return true;
    if (number != 0) return false;
  }
  return false;
}

}  // namespace

bool SearchEntries(std::string_view name, const NameContext& context,
                   const std::function<bool(const struct stat&)>& accept, int& number) {
  const bool found = SearchOnce(name, context, accept, number);
  if (number != kTooManyOpenFiles || !ReleaseHeld(context)) return found;
  return SearchOnce(name, context, accept, number);
}

void RemoveName(std::string_view name, const NameContext& context) {
  Walk walk{context.cache};
  const WalkedName walked = WalkFolders(name, context, walk);
  if (walked.number != 0 || walked.last.empty()) return;
  const Found found = Step(walked.folder, walked.last, Want::kProbe, walk, !context.exactLast);
  if (found.kind == Kind::kEntry) ::unlinkat(walked.folder, found.name.c_str(), 0);
}

int ReopenHostFile(const std::string& path, uint64_t device, uint64_t inode, int flags) {
  Descriptor folder;
  std::string last;
  if (WalkHostPath(path, folder, last) != 0) return -1;
  Descriptor fd(OpenAt(folder.Get(), last.c_str(), flags | kFileFlags));
  struct stat status;
  if (!fd.IsOpen() || ::fstat(fd.Get(), &status) != 0 || !IsFile(status, device, inode)) return -1;
  return fd.Release();
}

void RemoveHostFile(const std::string& path, uint64_t device, uint64_t inode) {
  Descriptor folder;
  std::string last;
  if (WalkHostPath(path, folder, last) != 0) return;
  struct stat status;
  if (::fstatat(folder.Get(), last.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      IsFile(status, device, inode)) {
    ::unlinkat(folder.Get(), last.c_str(), 0);
  }
}

HostName TranslateName(std::string_view name, const NameContext& context) {
  const Reached reached = ReachName(name, context, Access::kProbe);
  HostName host{reached.path, NameState::kExists};
  switch (reached.number) {
    case 0:
      break;
    case kFileNotFound:
      host.state = NameState::kLastMissing;
      break;
    case kPathNotFound:
      host.state = NameState::kPathMissing;
      break;
    default:
      host.state = reached.refused ? NameState::kRefused : NameState::kUnchecked;
  }
  return host;
}

SearchTarget TranslateSearch(std::string_view name, const NameContext& context) {
  Walk walk{context.cache};
  const WalkedName walked = WalkFolders(name, context, walk);
  SearchTarget target;
  if (walked.last.empty() && walked.number == 0) return target;
  target.pattern = walked.last;
  target.directory.path = walked.path;
  if (walked.number == 0) {
    target.directory.state = NameState::kExists;
  } else if (walked.number != kPathNotFound) {
    target.directory.state = walked.refused ? NameState::kRefused : NameState::kUnchecked;
  }
  return target;
}

std::vector<std::string> MatchingEntries(const std::string& directory, std::string_view component) {
  std::vector<std::string> entries;
  DIR* listing = ::opendir(std::string(OpenableDirectory(directory)).c_str());
  if (listing == nullptr) return entries;
  const bool pattern = HasWildcards(component);
  while (const dirent* item = ::readdir(listing)) {
    std::string_view entry = item->d_name;
    if (entry == "." || entry == "..") continue;
    if (pattern ? MatchesPattern(component, entry) : SameNameIgnoringCase(component, entry)) {
      entries.emplace_back(entry);
    }
  }
  ::closedir(listing);
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::string JoinHostPath(std::string_view directory, std::string_view entry) {
  std::string path(directory);
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(entry);
  return path;
}

}  // namespace kotix
