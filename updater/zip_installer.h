// Testing and unpacking the update archive (ZIP, on libzip).
//
// An archive is valid when libzip opens it with its consistency checks and every entry would
// land inside the target directory as a plain file or directory: no absolute name, no drive
// prefix, no ".." component (both "/" and "\" separate components), no symbolic link or other
// special file. Validity is decided for the whole archive before anything is written.
//
// Extraction writes every file entry into the target directory, replacing existing files. Each
// file is written to a temporary file beside its target and renamed over it, so a file is either
// the old one or the complete new one (a running program can be replaced). Unix permission bits
// stored in the archive are applied (without set-id bits); without them a replaced file keeps
// its permissions and a new file gets 0644. Sub-directories are created; a path through an
// existing symbolic link is refused.
#pragma once

#include <string>

namespace upd {

// True when the archive at `path` is valid as above; `reason` (optional) tells why not.
bool IsValidUpdateArchive(const std::string& path, std::string* reason = nullptr);

// Extracts every entry of the archive into `targetDir`. Throws std::runtime_error on any failure
// (damaged data, a file that cannot be written); files extracted before the failure stay.
void ExtractUpdateArchive(const std::string& path, const std::string& targetDir);

}  // namespace upd
