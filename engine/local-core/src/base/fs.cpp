#include "base/fs.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <deque>
#include <optional>
#include <vector>
#include <utility>

#include <fmt/format.h>

#include "base/ids.h"
#include "base/unicode.h"

namespace folioxen {

namespace {

std::error_code errno_code() { return {errno, std::generic_category()}; }

// Owns one open file descriptor; closes it on destruction. A failed close is
// ignored: every caller that cares about durability has fsynced before.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close(); }

    int get() const { return descriptor_; }

    void close() {
        if (descriptor_ >= 0) {
            // Linux releases the descriptor even when close reports EINTR, so
            // it must not be retried.
            ::close(descriptor_);
            descriptor_ = -1;
        }
    }

private:
    int descriptor_;
};

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int descriptor;
    do {
        descriptor = ::open(path, flags, mode);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// Writes every byte at the file's position, or at `offset` when given,
// repeating short and interrupted writes.
Result<void> write_all(int descriptor, std::string_view bytes, const std::filesystem::path& path,
                       std::optional<std::uint64_t> offset = std::nullopt) {
    while (!bytes.empty()) {
        const ssize_t written = offset ? ::pwrite(descriptor, bytes.data(), bytes.size(), static_cast<off_t>(*offset))
                                       : ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(io_error_from_errno(path));
        }
        if (written == 0) {
            return fail(LocalCoreError::io_at_path(path, std::make_error_code(std::errc::io_error),
                                                   "failed to write whole buffer"));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        if (offset) *offset += static_cast<std::uint64_t>(written);
    }
    return {};
}

// Flushes data and metadata to the device. fsync(2) is the full flush on
// Linux; it is repeated when a signal interrupts it.
Result<void> flush_to_device(int descriptor, const std::filesystem::path& path) {
    while (::fsync(descriptor) != 0) {
        if (errno != EINTR) return fail(io_error_from_errno(path));
    }
    return {};
}

// Makes a rename or a new entry in `folder` durable: fsync(2) of the folder
// itself, which is what records its entries on the device.
Result<void> flush_folder(const std::filesystem::path& folder) {
    const std::filesystem::path opened = folder.empty() ? std::filesystem::path(".") : folder;
    FileDescriptor descriptor(open_retrying(opened.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.get() < 0) return fail(io_error_from_errno(opened));
    return flush_to_device(descriptor.get(), opened);
}

// create_directories, then a flush of the parent of every folder it made
// (outermost first), so that the new folders survive a power cut together
// with the file about to be renamed into them.
Result<void> create_folders_durably(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> missing;
    std::error_code code;
    for (std::filesystem::path ancestor = folder; !ancestor.empty() && !std::filesystem::exists(ancestor, code);
         ancestor = ancestor.parent_path()) {
        missing.push_back(ancestor);
        if (ancestor == ancestor.parent_path()) break;
    }
    std::filesystem::create_directories(folder, code);
    if (code) return fail(io_error(folder, code));
    for (auto made = missing.rbegin(); made != missing.rend(); ++made) TRY(flush_folder(made->parent_path()));
    return {};
}

// The file-name component a write can target: none for a path that ends in
// `/`, `.` or `..` (or is the root).
bool has_file_name(const std::filesystem::path& target) {
    const std::filesystem::path name = target.filename();
    return !name.empty() && name != "." && name != "..";
}

constexpr std::string_view TEMPORARY_SUFFIX = ".tmp";
constexpr std::size_t UUID_TEXT_LENGTH = 36;

// ".{stem}.{uuid}.tmp", the stem being the target's UTF-8 name cut at a
// character boundary.
std::string temporary_file_name(std::string_view target_name) {
    std::size_t stem_length = std::min(target_name.size(), TEMPORARY_NAME_STEM_BYTES);
    while (stem_length > 0 && stem_length < target_name.size() &&
           (static_cast<unsigned char>(target_name[stem_length]) & 0xC0) == 0x80) {
        --stem_length;
    }
    return fmt::format(".{}.{}{}", target_name.substr(0, stem_length), random_uuid_text(), TEMPORARY_SUFFIX);
}

bool is_uuid_text(std::string_view text) {
    if (text.size() != UUID_TEXT_LENGTH) return false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        const bool hyphen_place = index == 8 || index == 13 || index == 18 || index == 23;
        const bool hex_digit = (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f');
        if (hyphen_place ? character != '-' : !hex_digit) return false;
    }
    return true;
}

}  // namespace

bool is_atomic_write_temporary_name(std::string_view name) {
    // "." + at least one byte of stem + "." + UUID + ".tmp"
    const std::size_t tail_length = 1 + UUID_TEXT_LENGTH + TEMPORARY_SUFFIX.size();
    if (name.size() < 2 + tail_length || !name.starts_with('.') || !name.ends_with(TEMPORARY_SUFFIX)) return false;
    const std::string_view tail = name.substr(name.size() - tail_length);
    return tail.front() == '.' && is_uuid_text(tail.substr(1, UUID_TEXT_LENGTH));
}

LocalCoreError io_error(const std::filesystem::path& path, std::error_code code) {
    return LocalCoreError::io_at_path(path, code);
}

LocalCoreError io_error_from_errno(const std::filesystem::path& path) { return io_error(path, errno_code()); }

Result<AtomicFileWriter> AtomicFileWriter::create(const std::filesystem::path& target, FileDurability durability) {
    const std::filesystem::path parent = target.parent_path();
    if (!parent.empty()) {
        if (durability == FileDurability::FlushEach) {
            TRY(create_folders_durably(parent));
        } else {
            std::error_code code;
            std::filesystem::create_directories(parent, code);
            if (code) return fail(io_error(parent, code));
        }
    }

    if (!has_file_name(target) || !is_valid_utf8(target.filename().native())) {
        return fail(LocalCoreError::unsafe_relative_path(display_path(target)));
    }
    const std::string temporary_name = temporary_file_name(target.filename().native());
    std::filesystem::path temporary = parent.empty() ? std::filesystem::path(temporary_name) : parent / temporary_name;

    const int descriptor = open_retrying(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) return fail(io_error_from_errno(temporary));
    return AtomicFileWriter(target, std::move(temporary), descriptor, durability);
}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      descriptor_(std::exchange(other.descriptor_, -1)),
      durability_(other.durability_),
      size_(other.size_) {}

AtomicFileWriter::~AtomicFileWriter() { discard(); }

void AtomicFileWriter::discard() {
    if (descriptor_ < 0) return;
    ::close(descriptor_);
    descriptor_ = -1;
    ::unlink(temporary_.c_str());
}

Result<void> AtomicFileWriter::append(std::string_view bytes) {
    TRY(write_all(descriptor_, bytes, temporary_));
    size_ += bytes.size();
    return {};
}

Result<void> AtomicFileWriter::write_at(std::uint64_t offset, std::string_view bytes) {
    return write_all(descriptor_, bytes, temporary_, offset);
}

Result<std::size_t> AtomicFileWriter::read_at(std::uint64_t offset, std::span<char> buffer) const {
    for (;;) {
        const ssize_t count = ::pread(descriptor_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno != EINTR) return fail(io_error_from_errno(temporary_));
    }
}

Result<void> AtomicFileWriter::commit() {
    const bool flush_each = durability_ == FileDurability::FlushEach;
    // A failed flush keeps the writer armed, so its destructor removes the
    // temporary file.
    if (flush_each) TRY(flush_to_device(descriptor_, temporary_));
    ::close(std::exchange(descriptor_, -1));
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        LocalCoreError error = io_error_from_errno(target_);
        ::unlink(temporary_.c_str());
        return fail(std::move(error));
    }
    // Until the folder is flushed the rename may not survive a power cut; a
    // failed flush is reported, since the write is then not known to be kept.
    if (!flush_each) return {};
    return flush_folder(target_.parent_path());
}

Result<void> atomic_write_bytes(const std::filesystem::path& target, std::string_view bytes) {
    AtomicFileWriter file = TRY(AtomicFileWriter::create(target));
    TRY(file.append(bytes));
    return file.commit();
}

Result<void> write_json_atomic(const std::filesystem::path& target, const Json& value) {
    const std::string text = TRY(to_pretty_json(value, target));
    return atomic_write_bytes(target, text);
}

Result<void> write_json_atomic(const std::filesystem::path& target, const OrderedJson& value) {
    const std::string text = TRY(to_pretty_json(value, target));
    return atomic_write_bytes(target, text);
}

namespace {

// The type of the entry at `path`, a link there not followed: not_found
// where a part of the way is missing or is no folder.
Result<std::filesystem::file_type> entry_type(const std::filesystem::path& path) {
    std::error_code code;
    const std::filesystem::file_type type = std::filesystem::symlink_status(path, code).type();
    if (code && code != std::errc::no_such_file_or_directory && code != std::errc::not_a_directory)
        return fail(io_error(path, code));
    return type;
}

// The deepest of `path` and its ancestors that exists (any entry, a dangling
// link included), unresolved.
Result<std::filesystem::path> deepest_existing(const std::filesystem::path& path) {
    std::filesystem::path existing = path;
    while (TRY(entry_type(existing)) == std::filesystem::file_type::not_found && existing.has_relative_path())
        existing = existing.parent_path();
    return existing;
}

Result<std::filesystem::path> resolved(const std::filesystem::path& existing) {
    std::error_code code;
    std::filesystem::path real = std::filesystem::canonical(existing, code);
    if (code) return fail(io_error(existing, code));
    return real;
}

}  // namespace

Result<std::filesystem::path> resolve_deepest_existing_folder(const std::filesystem::path& folder) {
    return resolved(TRY(deepest_existing(folder)));
}

Result<std::filesystem::path> resolve_write_landing(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path();
    const std::filesystem::path existing = TRY(deepest_existing(folder));
    const std::filesystem::path real = TRY(resolved(existing));
    return (real / folder.lexically_relative(existing) / file.filename()).lexically_normal();
}

Result<std::filesystem::path> resolve_named_landing(const std::filesystem::path& file) {
    std::error_code code;
    const std::filesystem::path absolute = std::filesystem::absolute(file, code);
    if (code) return fail(io_error(file, code));
    // The parts still to walk, in order; a link's target takes the link's
    // place at the front, so its parts are walked from the link's folder.
    const std::filesystem::path folder = absolute.parent_path().relative_path();
    std::deque<std::filesystem::path> parts(folder.begin(), folder.end());
    std::filesystem::path place = absolute.root_path();
    int links_followed = 0;
    while (!parts.empty()) {
        std::filesystem::path part = std::move(parts.front());
        parts.pop_front();
        if (part.empty() || part == ".") continue;
        // `place` holds no link, so its parent is where `..` leads; below a
        // missing part that is where it leads once the part is made.
        if (part == "..") {
            place = place.parent_path();
            continue;
        }
        std::filesystem::path next = place / part;
        if (TRY(entry_type(next)) != std::filesystem::file_type::symlink) {
            place = std::move(next);
            continue;
        }
        if (++links_followed > MAX_FOLLOWED_LINKS)
            return fail(io_error(file, std::make_error_code(std::errc::too_many_symbolic_link_levels)));
        const std::filesystem::path target = std::filesystem::read_symlink(next, code);
        if (code) return fail(io_error(next, code));
        if (target.is_absolute()) place = target.root_path();
        const std::filesystem::path target_parts = target.relative_path();
        parts.insert(parts.begin(), target_parts.begin(), target_parts.end());
    }
    return place / absolute.filename();
}

bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

Result<std::string> normalize_relative_path(std::string_view text) {
    // The carried text is the input unchanged; only bytes that are not UTF-8
    // (which no JSON text holds) are shown as U+FFFD so the message stays text.
    const auto refuse = [&] { return fail(LocalCoreError::unsafe_relative_path(utf8_lossy(text))); };
    if (text.empty() || text.front() == '/' || !is_valid_utf8(text)) return refuse();

    std::string normalized;
    normalized.reserve(text.size());
    bool first_part = true;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(start, end - start);
        start = end + 1;

        if (part == "..") return refuse();
        if (part == ".") {
            if (first_part) return refuse();
        } else if (!part.empty()) {
            if (has_embedded_nul(part)) return refuse();
            if (!normalized.empty()) normalized.push_back('/');
            normalized.append(part);
        }
        first_part = false;
    }
    if (normalized.empty()) return refuse();
    return normalized;
}

bool has_embedded_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

Result<void> refuse_embedded_nul(const std::filesystem::path& path) {
    if (!has_embedded_nul(path.native())) return {};
    return fail(LocalCoreError::io_at_path(path, std::make_error_code(std::errc::invalid_argument),
                                           "path contains a NUL byte"));
}

Result<void> flush_file_system(const std::filesystem::path& folder) {
    FileDescriptor descriptor(open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.get() < 0) return fail(io_error_from_errno(folder));
    if (::syncfs(descriptor.get()) != 0) return fail(io_error_from_errno(folder));
    return {};
}

Result<InputFile> InputFile::open(const std::filesystem::path& path) {
    const int descriptor = open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return fail(io_error_from_errno(path));
    return InputFile(path, descriptor);
}

InputFile::InputFile(InputFile&& other) noexcept
    : path_(std::move(other.path_)), descriptor_(std::exchange(other.descriptor_, -1)) {}

InputFile::~InputFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

Result<std::size_t> InputFile::read(std::span<char> buffer) {
    std::size_t used = 0;
    while (used < buffer.size()) {
        const ssize_t count = ::read(descriptor_, buffer.data() + used, buffer.size() - used);
        if (count < 0) {
            if (errno == EINTR) continue;
            return fail(io_error_from_errno(path_));
        }
        if (count == 0) break;
        used += static_cast<std::size_t>(count);
    }
    return used;
}

Result<std::string> read_file_bytes(const std::filesystem::path& path, std::size_t max_size) {
    TRY(refuse_embedded_nul(path));
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the file
    // is refused right after unless it is a regular file, where the flag
    // changes nothing.
    FileDescriptor file(open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return fail(io_error_from_errno(path));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return fail(io_error_from_errno(path));
    if (S_ISDIR(status.st_mode)) return fail(io_error(path, std::make_error_code(std::errc::is_a_directory)));
    if (!S_ISREG(status.st_mode)) {
        return fail(LocalCoreError::io_at_path(path, std::make_error_code(std::errc::invalid_argument),
                                               "not a regular file"));
    }
    const auto too_large = [&] {
        return fail(LocalCoreError::io_at_path(path, std::make_error_code(std::errc::file_too_large),
                                               "file is larger than " + std::to_string(max_size) + " bytes"));
    };
    const std::size_t expected = status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0;
    if (expected > max_size) return too_large();

    // Read straight into the result; one spare byte lets the read that finds
    // the end of a file of the expected size land without growing the buffer.
    std::string contents(expected + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used > max_size) return too_large();  // the file grew while it was read
        if (used == contents.size()) contents.resize(std::max<std::size_t>(contents.size() * 2, 64 * 1024));
        const ssize_t count = ::read(file.get(), contents.data() + used, contents.size() - used);
        if (count < 0) {
            if (errno == EINTR) continue;
            return fail(io_error_from_errno(path));
        }
        if (count == 0) break;
        used += static_cast<std::size_t>(count);
    }
    contents.resize(used);
    return contents;
}

std::optional<std::string> modification_time_text(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    std::tm utc{};
    const std::time_t seconds = info.st_mtim.tv_sec;
    if (gmtime_r(&seconds, &utc) == nullptr || utc.tm_year + 1900 < 0 || utc.tm_year + 1900 > 9999)
        return std::nullopt;
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec);
}

}  // namespace folioxen
