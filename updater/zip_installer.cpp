#include "updater/zip_installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace upd {

namespace fs = std::filesystem;

namespace {

struct TZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using TZipPtr = std::unique_ptr<zip_t, TZipCloser>;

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
  if (parts.front().size() >= 2 && parts.front()[1] == ':') return "drive in entry name: " + name;
  for (const std::string& part : parts)
    if (part == "..") return "entry leaves the target directory: " + name;
  mode_t mode = 0;
  if (UnixMode(archive, index, &mode)) {
    const mode_t type = mode & S_IFMT;
    if (type != 0 && type != S_IFREG && type != S_IFDIR) return "special file entry: " + name;
  }
  return {};
}

// Creates `dir` and its parents below `root`, refusing to pass through a symbolic link.
void MakeDirectories(const fs::path& root, const fs::path& relative) {
  fs::path current = root;
  for (const fs::path& part : relative) {
    if (part.empty() || part == ".") continue;
    current /= part;
    struct stat info;
    if (lstat(current.c_str(), &info) == 0) {
      if (S_ISLNK(info.st_mode)) throw std::runtime_error("path through a link: " + current.string());
      if (!S_ISDIR(info.st_mode)) throw std::runtime_error("not a directory: " + current.string());
      continue;
    }
    if (mkdir(current.c_str(), 0755) != 0 && errno != EEXIST)
      throw std::runtime_error("cannot create " + current.string() + ": " + std::strerror(errno));
  }
}

fs::path RelativePath(const std::string& name) {
  fs::path relative;
  for (const std::string& part : Components(name))
    if (!part.empty() && part != ".") relative /= part;
  return relative;
}

void ExtractFile(zip_t* archive, zip_uint64_t index, const fs::path& target) {
  zip_file_t* entry = zip_fopen_index(archive, index, 0);
  if (!entry) throw std::runtime_error(std::string("cannot read entry: ") + zip_strerror(archive));

  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    zip_fclose(entry);
    throw std::runtime_error("cannot create a file beside " + target.string());
  }
  auto fail = [&](const std::string& what) {
    close(fd);
    unlink(temp.c_str());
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
    for (zip_int64_t done = 0; done < got;) {
      const ssize_t written = write(fd, buffer + done, static_cast<size_t>(got - done));
      if (written < 0) {
        if (errno == EINTR) continue;
        zip_fclose(entry);
        fail("cannot write");
      }
      done += written;
    }
  }
  if (zip_fclose(entry) != 0) fail("damaged archive entry");

  mode_t mode = 0644;
  struct stat existing;
  if (UnixMode(archive, index, &mode)) mode = (mode & 0755) | 0600;
  else if (stat(target.c_str(), &existing) == 0) mode = existing.st_mode & 07777;
  else mode = 0644;
  if (fchmod(fd, mode) != 0 || fsync(fd) != 0) fail("cannot write");
  if (close(fd) != 0) {
    unlink(temp.c_str());
    throw std::runtime_error("cannot write: " + target.string());
  }
  if (rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    unlink(temp.c_str());
    throw std::runtime_error("cannot replace " + target.string() + ": " + std::strerror(error));
  }
}

}  // namespace

bool IsValidUpdateArchive(const std::string& path, std::string* reason) {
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
  const fs::path root = targetDir;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  // Every entry is checked before the first one is written.
  for (zip_int64_t i = 0; i < count; ++i) {
    const std::string problem = EntryProblem(archive.get(), static_cast<zip_uint64_t>(i));
    if (!problem.empty()) throw std::runtime_error(problem);
  }
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const std::string name = zip_get_name(archive.get(), index, ZIP_FL_ENC_RAW);
    const fs::path relative = RelativePath(name);
    if (relative.empty()) continue;
    if (IsDirectoryEntry(name)) {
      MakeDirectories(root, relative);
      continue;
    }
    MakeDirectories(root, relative.parent_path());
    const fs::path target = root / relative;
    struct stat info;
    if (lstat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
      throw std::runtime_error("a directory is in the way: " + target.string());
    ExtractFile(archive.get(), index, target);
  }
}

}  // namespace upd
