// Testing and unpacking the update archive (ZIP, on libzip).
//
// An archive is valid when libzip opens it with its consistency checks and every entry would
// land inside the target directory as a plain file or directory: no absolute name, no drive
// prefix, no ".." component (both "/" and "\" separate components), no symbolic link or other
// special file. Validity is decided for the whole archive before anything is written.
//
// Extraction is all or nothing. First every file entry is unpacked (checksums included) into a
// staging directory made inside the target directory, and the layout is checked against the
// archive and the target: no path is both a file and a folder, no file twice, no folder where
// a file goes, no file or symbolic link where a folder goes. Only then are the folders created
// and the files renamed into place, each atomically (a running program can be replaced). If a
// step of that fails, what was done is undone in reverse order: replaced files come back from
// hard links kept in the staging directory, new files and folders are removed. The staging
// directory is removed in every case.
//
// Unix permission bits stored in the archive are applied (without set-id bits); without them a
// replaced file keeps its permissions and a new file gets 0644. New folders get 0755.
#pragma once

#include <string>

namespace upd {

// True when the archive at `path` is valid as above; `reason` (optional) tells why not.
bool IsValidUpdateArchive(const std::string& path, std::string* reason = nullptr);

// Extracts every entry of the archive into `targetDir`. Throws std::runtime_error on any failure
// (damaged data, a layout conflict, a file that cannot be written); the target directory is then
// as it was before.
void ExtractUpdateArchive(const std::string& path, const std::string& targetDir);

}  // namespace upd
