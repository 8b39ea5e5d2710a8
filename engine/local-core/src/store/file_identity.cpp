#include "store/file_identity.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

namespace folioxen {

namespace {

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// How long after its times an identity settles: longer than a kernel clock
// tick where times carry fractions of a second, longer than the grain where
// they are whole seconds (two on FAT).
constexpr std::int64_t NANOSECONDS_PER_SECOND = 1'000'000'000;
constexpr std::int64_t FINE_GRAIN_SETTLE = 50'000'000;
constexpr std::int64_t WHOLE_SECOND_SETTLE = 3 * NANOSECONDS_PER_SECOND;

}  // namespace

FileIdentity file_identity_of(const struct stat& info) {
    return FileIdentity{info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return file_identity_of(info);
}

std::int64_t file_clock_nanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

bool settled_identity(const FileIdentity& file, std::int64_t taken_at) {
    const bool whole_seconds = file.modified_nanoseconds % NANOSECONDS_PER_SECOND == 0 &&
                               file.changed_nanoseconds % NANOSECONDS_PER_SECOND == 0;
    const std::int64_t settle = whole_seconds ? WHOLE_SECOND_SETTLE : FINE_GRAIN_SETTLE;
    return std::max(file.modified_nanoseconds, file.changed_nanoseconds) + settle <= taken_at;
}

}  // namespace folioxen
