/*
 * Checks and installs a ZIP update with libzip. ExtractUpdateArchive runs a fixed sequence: it
 * opens the archive with consistency checks and rejects any entry EntryProblem flags. PlanLayout
 * then builds the folder and file plan, and CheckTarget tests that plan against the disk. Next
 * every file is unpacked into a TStagingDir inside the target as new-N. Finally MoveIntoPlace
 * creates folders and renames files, recording each TChange so Undo can reverse them. PlanLayout
 * reads entry names without a null check, so it relies on the EntryProblem pass having run first.
 */
#include "updater/zip_installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

namespace upd {

namespace fs = std::filesystem;

namespace {

// zip_discard closes the archive without writing anything back, matching the read-only open.
struct TZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using TZipPtr = std::unique_ptr<zip_t, TZipCloser>;

// Returns null on failure; `reason` may be null, and when given it receives libzip's message for
// the error code zip_open reported.
TZipPtr OpenArchive(const std::string& path, bool check, std::string* reason) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | (check ? ZIP_CHECKCONS : 0), &error);
  if (!archive && reason) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, error);
    *reason = zip_error_strerror(&ze);
    zip_error_fini(&ze);
  }
  return TZipPtr(archive);
}

// Splits on both '/' and '\' and keeps empty parts, so "a//b/" gives "a", "", "b", ""; the result
// is never empty.
std::vector<std::string> Components(const std::string& name) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : name) {
    if (c == '/' || c == '\\') {
      parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  parts.push_back(part);
  return parts;
}

bool IsDirectoryEntry(const std::string& name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// Unix mode of an entry when the archive records one.
bool UnixMode(zip_t* archive, zip_uint64_t index, mode_t* mode) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  // Only entries recorded as made on Unix carry a mode, in the upper 16 bits of the external
  // attributes; a recorded 0 counts as no mode.
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  if (system != ZIP_OPSYS_UNIX) return false;
  *mode = static_cast<mode_t>(attributes >> 16);
  return *mode != 0;
}

std::string EntryProblem(zip_t* archive, zip_uint64_t index) {
  const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  if (!raw) return "entry without a name";
  const std::string name = raw;
  if (name.empty()) return "entry without a name";
  if (name.front() == '/' || name.front() == '\\') return "absolute entry name: " + name;
  const std::vector<std::string> parts = Components(name);
  // Catches names like "c:x/y" by a colon as the second character of the first component.
  if (parts.front().size() >= 2 && parts.front()[1] == ':') return "drive in entry name: " + name;
  for (const std::string& part : parts)
    if (part == "..") return "entry leaves the target directory: " + name;
  mode_t mode = 0;
  if (UnixMode(archive, index, &mode)) {
    // A type of 0 is accepted, so only entries recording a link, device, pipe or socket type are
    // refused.
    const mode_t type = mode & S_IFMT;
    if (type != 0 && type != S_IFREG && type != S_IFDIR) return "special file entry: " + name;
  }
  return {};
}

// Drops empty and "." components, so "./a//b/" and "a/b" give the same path; a name made only of
// those gives an empty path.
fs::path RelativePath(const std::string& name) {
  fs::path relative;
  for (const std::string& part : Components(name))
    if (!part.empty() && part != ".") relative /= part;
  return relative;
}

std::string Reason(const std::string& what, const fs::path& path, int error) {
  return what + " " + path.string() + ": " + std::strerror(error);
}

// A directory made with mkdtemp, removed with its contents on destruction.
class TStagingDir {
 public:
  explicit TStagingDir(const fs::path& parent) {
    // mkdtemp replaces the XXXXXX in place, so the name must sit in a writable string.
    std::string name = (parent / ".update-unpack-XXXXXX").string();
    if (!mkdtemp(name.data())) {
      const int error = errno;
      throw std::runtime_error(Reason("cannot create a folder in", parent, error));
    }
    FPath = name;
  }
  // Runs on success too, so staged leftovers and the old-N hard links of replaced files are
  // deleted then as well; removal errors are ignored.
  ~TStagingDir() {
    std::error_code ignored;
    fs::remove_all(FPath, ignored);
  }
  TStagingDir(const TStagingDir&) = delete;
  TStagingDir& operator=(const TStagingDir&) = delete;
  const fs::path& Path() const { return FPath; }

 private:
  fs::path FPath;
};

struct TFileEntry {
  zip_uint64_t Index;
  fs::path Relative;
  fs::path Staged;  // unpacked copy in the staging directory
};

// Folders the archive needs (named ones and the parents of every entry, parents sorting
// before their children) and its files, relative to the target directory.
struct TLayout {
  std::set<fs::path> Folders;
  std::vector<TFileEntry> Files;
};

TLayout PlanLayout(zip_t* archive) {
  TLayout layout;
  std::set<fs::path> files;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const std::string name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    const fs::path relative = RelativePath(name);
    // Names such as "./" reduce to nothing and are skipped.
    if (relative.empty()) continue;
    // Every ancestor becomes a folder even without its own directory entry. The set orders a
    // parent before its children ("a" before "a/b"), which MoveIntoPlace relies on when it creates
    // folders one level at a time.
    for (fs::path parent = relative.parent_path(); !parent.empty(); parent = parent.parent_path())
      layout.Folders.insert(parent);
    if (IsDirectoryEntry(name)) {
      layout.Folders.insert(relative);
    } else {
      // Duplicates are judged after normalising, so "a/b" and "a//b" clash.
      if (!files.insert(relative).second)
        throw std::runtime_error("file twice in the archive: " + relative.string());
      layout.Files.push_back({index, relative, {}});
    }
  }
  // Checked after the loop because the conflicting folder may be named by a later entry.
  for (const fs::path& file : files)
    if (layout.Folders.count(file))
      throw std::runtime_error("a file where the archive has a folder: " + file.string());
  return layout;
}

// The target must take the layout: each folder absent or a real folder, no folder where a file
// goes.
void CheckTarget(const fs::path& root, const TLayout& layout) {
  struct stat info;
  for (const fs::path& folder : layout.Folders) {
    const fs::path path = root / folder;
    // lstat does not follow links, so a link to a folder is reported as a link rather than
    // accepted as a folder.
    if (lstat(path.c_str(), &info) != 0) {
      const int error = errno;
      if (error == ENOENT) continue;
      throw std::runtime_error(Reason("cannot examine", path, error));
    }
    if (S_ISLNK(info.st_mode))
      throw std::runtime_error("a symbolic link where the archive has a folder: " + path.string());
    if (!S_ISDIR(info.st_mode))
      throw std::runtime_error("a file where the archive has a folder: " + path.string());
  }
  for (const TFileEntry& file : layout.Files) {
    const fs::path path = root / file.Relative;
    // Only a folder is refused where a file goes; a missing path or an existing file is fine and
    // will be replaced.
    if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
      throw std::runtime_error("a folder where the archive has a file: " + path.string());
  }
}

// Unpacks one entry to `staged` with the mode its target will have.
void StageFile(zip_t* archive, zip_uint64_t index, const fs::path& target, const fs::path& staged) {
  zip_file_t* entry = zip_fopen_index(archive, index, 0);
  if (!entry) throw std::runtime_error(std::string("cannot read entry: ") + zip_strerror(archive));
  // O_EXCL requires the staged name to be new; the file stays owner-only until fchmod sets its
  // final mode.
  const int fd = open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    zip_fclose(entry);
    throw std::runtime_error(Reason("cannot create", staged, error));
  }
  // On failure the half-written staged file is left for the staging directory's destructor to
  // delete.
  auto fail = [&](const std::string& what) {
    close(fd);
    throw std::runtime_error(what + ": " + target.string());
  };

  char buffer[64 * 1024];
  for (;;) {
    const zip_int64_t got = zip_fread(entry, buffer, sizeof buffer);
    if (got < 0) {
      zip_fclose(entry);
      fail("damaged archive entry");
    }
    if (got == 0) break;
    // write may take fewer bytes than asked, so the loop resumes from `done`; EINTR retries the
    // same chunk.
    for (zip_int64_t done = 0; done < got;) {
      const ssize_t written = write(fd, buffer + done, static_cast<size_t>(got - done));
      if (written < 0) {
        const int error = errno;
        if (error == EINTR) continue;
        zip_fclose(entry);
        fail(std::string("cannot write (") + std::strerror(error) + ")");
      }
      done += written;
    }
  }
  // Closing the entry is where a checksum mismatch is reported, after the whole entry has been
  // read.
  if (zip_fclose(entry) != 0) fail("damaged archive entry");

  mode_t mode = 0644;
  struct stat existing;
  // Archive modes lose set-id bits and group/other write, and the owner always gets read and
  // write: 04777 becomes 0755, and 0444 becomes 0644. Without an archive mode, an existing
  // target's permission bits are copied.
  if (UnixMode(archive, index, &mode)) mode = (mode & 0755) | 0600;
  else if (stat(target.c_str(), &existing) == 0) mode = existing.st_mode & 07777;
  else mode = 0644;
  // Syncing before the later rename puts the new contents on disk before they appear under the
  // target name.
  if (fchmod(fd, mode) != 0 || fsync(fd) != 0) {
    const int error = errno;
    fail(std::string("cannot write (") + std::strerror(error) + ")");
  }
  if (close(fd) != 0) {
    const int error = errno;
    throw std::runtime_error(Reason("cannot write", staged, error));
  }
}

// One change made to the target while moving files into place, and how to take it back.
struct TChange {
  enum { FolderMade, FileAdded, FileReplaced } Kind;
  fs::path Target;
  fs::path Kept;  // FileReplaced: hard link to the old file
};

// Walks the record backwards, so files are handled before the folders holding them and child
// folders before their parents, letting rmdir succeed; failures of these calls are ignored.
void Undo(const std::vector<TChange>& changes) {
  for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
    switch (change->Kind) {
      case TChange::FolderMade: rmdir(change->Target.c_str()); break;
      case TChange::FileAdded: unlink(change->Target.c_str()); break;
      // Renaming the kept hard link back puts the old file over the new one in a single step.
      case TChange::FileReplaced: rename(change->Kept.c_str(), change->Target.c_str()); break;
    }
  }
}

void MoveIntoPlace(const fs::path& root, const fs::path& staging, const TLayout& layout) {
  std::vector<TChange> changes;
  try {
    struct stat info;
    for (const fs::path& folder : layout.Folders) {
      const fs::path path = root / folder;
      // Only folders that do not exist yet are created and recorded for undo; an existing folder
      // is left alone, even on failure.
      if (lstat(path.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) throw std::runtime_error("not a folder: " + path.string());
        continue;
      }
      // mkdir is not recursive; the parent already exists because Folders orders it earlier.
      if (mkdir(path.c_str(), 0755) != 0) {
        const int error = errno;
        throw std::runtime_error(Reason("cannot create", path, error));
      }
      changes.push_back({TChange::FolderMade, path, {}});
    }
    std::size_t number = 0;
    for (const TFileEntry& file : layout.Files) {
      const fs::path target = root / file.Relative;
      fs::path kept;
      if (lstat(target.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
          throw std::runtime_error("a folder where the archive has a file: " + target.string());
        // Uses a counter separate from the new-N names, so kept and staged copies cannot collide
        // in the staging directory.
        kept = staging / ("old-" + std::to_string(number++));
        // A hard link keeps the old file without copying it, which requires the staging directory
        // and the target to share a file system.
        if (link(target.c_str(), kept.c_str()) != 0) {
          const int error = errno;
          throw std::runtime_error(Reason("cannot keep the old", target, error));
        }
      }
      // rename replaces an existing target in one step, so the target name never shows a missing
      // or partial file.
      if (rename(file.Staged.c_str(), target.c_str()) != 0) {
        const int error = errno;
        throw std::runtime_error(Reason("cannot replace", target, error));
      }
      // Recorded only after the rename succeeds, so Undo reverts only steps that actually
      // happened.
      changes.push_back({kept.empty() ? TChange::FileAdded : TChange::FileReplaced, target, kept});
    }
  } catch (...) {
    Undo(changes);
    throw;
  }
}

}  // namespace

bool IsValidUpdateArchive(const std::string& path, std::string* reason) {
  // `reason` ends up holding either libzip's open error or the first entry problem found.
  TZipPtr archive = OpenArchive(path, true, reason);
  if (!archive) return false;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const std::string problem = EntryProblem(archive.get(), static_cast<zip_uint64_t>(i));
    if (!problem.empty()) {
      if (reason) *reason = problem;
      return false;
    }
  }
  return true;
}

void ExtractUpdateArchive(const std::string& path, const std::string& targetDir) {
  std::string reason;
  TZipPtr archive = OpenArchive(path, true, &reason);
  if (!archive) throw std::runtime_error("cannot open archive: " + reason);
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const std::string problem = EntryProblem(archive.get(), static_cast<zip_uint64_t>(i));
    if (!problem.empty()) throw std::runtime_error(problem);
  }
  const fs::path root = targetDir;
  TLayout layout = PlanLayout(archive.get());
  // Every check runs before the staging directory exists, so a rejected archive leaves nothing
  // behind in the target.
  CheckTarget(root, layout);

  const TStagingDir staging(root);
  std::size_t number = 0;
  for (TFileEntry& file : layout.Files) {
    file.Staged = staging.Path() / ("new-" + std::to_string(number++));
    // Each file is unpacked completely before any target path changes, so a damaged entry aborts
    // while the target is still untouched.
    StageFile(archive.get(), file.Index, root / file.Relative, file.Staged);
  }
  MoveIntoPlace(root, staging.Path(), layout);
}

}  // namespace upd
