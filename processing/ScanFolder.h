// Enumeration of the input files below a folder.
#pragma once

#include <string>
#include <vector>

#include "IRCLog.h"
#include "stats/RunReport.h"
#include "system/Disk.h"

/// Appends every file of `sourceFolder` (empty or ending in a separator) whose name matches
/// `pattern`, as a path relative to `sourceFolder`; with `recursive`, then the files of every
/// sub-folder not beginning with ".", depth first, in listing order. A folder reached twice (a
/// symbolic link loop) is scanned only once.
/// With `log`, a folder that cannot be read is an error naming it and the reason (and is added
/// to `unreadable`, when given), and a FIFO,
/// socket or device node is passed over with a message (opening one could block the run); a
/// symbolic link to a file counts as that file.
/// With `sizes`, each file's size is appended to it alongside when the listings tell every
/// file's size (see DirectoryEntry); when one does not, `sizes` is left empty.
/// With `threads` above 1, a recursive scan lists folders on up to that many threads at once
/// (the calling one among them); the list, the sizes and the messages are the same as on one.
void ScanFolder(Disk& files, const std::string& sourceFolder, const std::string& pattern,
                std::vector<std::string>& fileList, bool recursive, IRCLog* log = nullptr,
                std::vector<uint64_t>* sizes = nullptr,
                std::vector<FolderReport>* unreadable = nullptr, unsigned threads = 1);
