#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"

namespace folioxen {

struct ZipEntry {
    std::string name;     // relative, `/`-separated, used unchanged
    std::string content;  // bytes
};

// Builds a whole ZIP archive in memory, entries in the given order: Deflate
// level 6, DOS time 1980-01-01 00:00, mode 0100644, made by 0x032D, needed 20,
// flag bit 11 only for non-ASCII names, CRC and sizes in the local header, no
// extras or comments. The same entries always give the same bytes. Duplicate,
// empty or non-UTF-8 names, more than 65535 entries or anything past 4 GiB
// fail with ArchiveWriteFailed at `target` (used only for messages).
Result<std::string> render_zip_from_owned(const std::filesystem::path& target, std::vector<ZipEntry> entries);

}  // namespace folioxen
