/*
 * Exercises the file helpers against a real temporary folder: path normalisation, atomic
 * replacement of a file through a hidden temporary name, JSON writing, link resolution, I/O error
 * text and whole-file reads. Each test builds its own TempFolder, calls the helpers and checks
 * both the returned Result and what is left on disk. entry_names proves that no temporary file
 * remains. Failures are forced with real limits: a lowered open-file limit, a file-size limit, a
 * non-empty folder in the way or a plain file used as a parent. The umask and resource-limit
 * changes affect the whole process, so each is held in a scope and then restored.
 */
#include "base/fs.h"

#include <fcntl.h>
#include <regex>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/file_size_limit.h"
#include "support/temp_folder.h"

namespace folioxen {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Lists only the direct children of the folder, as a set so that comparisons ignore directory
// order; a leftover temporary file would show up here as an extra name.
std::set<std::string> entry_names(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// Reads through the helper under test; it is used only where the file is expected to exist.
std::string read_text(const fs::path& path) { return read_file_bytes(path).value(); }

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
// bits, so a regular file's mode compares equal to a plain value such as 0644.
mode_t permission_bits(const fs::path& path) {
    struct stat status {};
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

// Sets the file-creation mask for one scope.
class ScopedUmask {
public:
    // umask installs the new mask and returns the old one, which is kept so the destructor can put
    // it back; the mask is process-wide, so other threads see it for the whole scope.
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }

private:
    mode_t previous_;
};

TEST(NormalizeRelativePath, KeepsOrdinaryPartsAndDropsEmptyAndInnerDotParts) {
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    // Only empty and `.` parts are dropped; backslashes, drive-like prefixes, a leading tilde,
    // spaces and non-ASCII names pass as ordinary text, and `...` is just a name.
    const Case cases[] = {
        {"a//b/./c/", "a/b/c"},
        {"a/.", "a"},
        {".hidden/x", ".hidden/x"},
        {"...", "..."},
        {"a\\b", "a\\b"},
        {"C:", "C:"},
        {"C:\\x/y", "C:\\x/y"},
        {"~/notes", "~/notes"},
        {"a b/c d.md", "a b/c d.md"},
        {"章节/第一节.md", "章节/第一节.md"},
        {"artifacts/chapters/chapter-1.md", "artifacts/chapters/chapter-1.md"},
    };
    for (const Case& c : cases) {
        const Result<std::string> normalized = normalize_relative_path(c.input);
        ASSERT_TRUE(normalized.has_value()) << c.input << ": " << normalized.error().message();
        EXPECT_EQ(*normalized, c.expected) << c.input;
    }
}

TEST(NormalizeRelativePath, RefusesUnsafeTextCarryingTheInput) {
    using namespace std::string_literals;
    // The ""s literals keep their embedded NUL bytes, where a plain string literal would stop at
    // the first one.
    struct Case {
        std::string input;
        std::string message;
    };
    // The message is a fixed prefix followed by the input, even when the input is empty. A leading
    // `./` is refused although an inner `.` is dropped, and any `..` part or leading slash is
    // refused.
    const Case cases[] = {
        {"", "unsafe relative path: "},
        {"./a", "unsafe relative path: ./a"},
        {".", "unsafe relative path: ."},
        {"./", "unsafe relative path: ./"},
        {"..", "unsafe relative path: .."},
        {"a/..", "unsafe relative path: a/.."},
        {"a/../b", "unsafe relative path: a/../b"},
        {"/a", "unsafe relative path: /a"},
        {"//", "unsafe relative path: //"},
        // A NUL byte would cut the path short at the system call.
        {"a/b\0c"s, "unsafe relative path: a/b\0c"s},
        {"\0"s, "unsafe relative path: \0"s},
        // Bytes that are not UTF-8 are refused and shown as U+FFFD.
        {"a/\xff", "unsafe relative path: a/\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        const Result<std::string> normalized = normalize_relative_path(c.input);
        ASSERT_FALSE(normalized.has_value()) << c.input;
        EXPECT_EQ(normalized.error().kind(), ErrorKind::UnsafeRelativePath) << c.input;
        EXPECT_EQ(normalized.error().message(), c.message);
    }
}

TEST(AtomicWrite, CreatesMissingFoldersAndLeavesNoTemporaryFile) {
    const TempFolder root;
    const fs::path target = root.path() / "artifacts" / "chapters" / "第一章.md";
    ASSERT_TRUE(atomic_write_bytes(target, "# 第一章\n").has_value());
    EXPECT_EQ(read_text(target), "# 第一章\n");
    // The two parent folders did not exist before the call; the parent now lists only the target,
    // so the temporary file was renamed away.
    EXPECT_EQ(entry_names(target.parent_path()), std::set<std::string>{"第一章.md"});
}

TEST(AtomicWrite, ReplacesContentIncludingWithZeroBytes) {
    const TempFolder root;
    const fs::path target = root.path() / "a.txt";
    ASSERT_TRUE(atomic_write_bytes(target, "").has_value());
    EXPECT_TRUE(fs::is_regular_file(target));
    EXPECT_EQ(fs::file_size(target), 0u);

    // The explicit length of 9 keeps the leading NUL, which the char-pointer constructor would
    // treat as the end of the text.
    const std::string binary("\0\x01\xff text\n", 9);
    ASSERT_TRUE(atomic_write_bytes(target, binary).has_value());
    EXPECT_EQ(read_text(target), binary);

    // Shrinking back to zero bytes checks that replacement does not leave the longer old content
    // behind.
    ASSERT_TRUE(atomic_write_bytes(target, "").has_value());
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_EQ(entry_names(root.path()), std::set<std::string>{"a.txt"});
}

TEST(AtomicWrite, NewFileTakesTheCreationMaskNotTheOldFilesBits) {
    const ScopedUmask mask(022);
    const TempFolder root;
    const fs::path target = root.path() / "project.json";
    ASSERT_TRUE(atomic_write_bytes(target, "old").has_value());
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);

    ASSERT_TRUE(atomic_write_bytes(target, "new").has_value());
    // 0644 is 0666 with the mask's 022 removed; 0600 here would mean the old file's bits were
    // carried over to the new file.
    EXPECT_EQ(permission_bits(target), 0644u);
    EXPECT_EQ(read_text(target), "new");
}

TEST(AtomicWrite, OntoANonEmptyFolderFailsAtTheRenameNamingTheTarget) {
    const TempFolder root;
    const fs::path target = root.path() / "occupied";
    fs::create_directories(target);
    ASSERT_TRUE(atomic_write_bytes(target / "keep.txt", "kept").has_value());

    // rename(2) cannot put a file over a non-empty folder, so this fails only after the temporary
    // file was written; the error still names the target, not the temporary file.
    const Result<void> written = atomic_write_bytes(target, "bytes");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind(), ErrorKind::IoAtPath);
    EXPECT_EQ(*written.error().path(), target);
    EXPECT_TRUE(written.error().message().starts_with("I/O error at " + target.string() + ": "));
    // Only the folder is left in root, so the temporary file was removed after the failed rename,
    // and the folder's own content is untouched.
    EXPECT_EQ(entry_names(root.path()), std::set<std::string>{"occupied"});
    EXPECT_EQ(entry_names(target), std::set<std::string>{"keep.txt"});
}

TEST(AtomicWrite, ParentThatIsAPlainFileFailsNamingTheParent) {
    const TempFolder root;
    const fs::path parent = root.path() / "plain";
    ASSERT_TRUE(atomic_write_bytes(parent, "file").has_value());

    // Making the missing parent fails because a plain file already holds its name; the error names
    // that parent, and the plain file keeps its content.
    const Result<void> written = atomic_write_bytes(parent / "child.md", "bytes");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind(), ErrorKind::IoAtPath);
    EXPECT_EQ(*written.error().path(), parent);
    EXPECT_EQ(read_text(parent), "file");
}

TEST(AtomicWrite, TargetWithoutAUsableFileNameIsRefused) {
    const TempFolder root;
    struct Case {
        fs::path target;
        std::string shown;
    };
    // `..` and `.` do not name a file, and a name byte outside UTF-8 is refused; the message shows
    // the whole path with the bad byte as U+FFFD.
    const Case cases[] = {
        {root.path() / "made" / "..", (root.path() / "made" / "..").string()},
        {root.path() / "dot" / ".", (root.path() / "dot" / ".").string()},
        {root.path() / "name\xff", (root.path() / "name\xEF\xBF\xBD").string()},
    };
    for (const Case& c : cases) {
        const Result<void> written = atomic_write_bytes(c.target, "bytes");
        ASSERT_FALSE(written.has_value()) << c.shown;
        EXPECT_EQ(written.error().kind(), ErrorKind::UnsafeRelativePath) << c.shown;
        EXPECT_EQ(written.error().message(), "unsafe relative path: " + c.shown);
    }
    // Only the parent folders were made.
    EXPECT_EQ(entry_names(root.path()), (std::set<std::string>{"dot", "made"}));
    EXPECT_TRUE(fs::is_empty(root.path() / "made"));
    EXPECT_TRUE(fs::is_empty(root.path() / "dot"));
}

TEST(AtomicWrite, CreateFailureNamesTheTemporaryFileAndKeepsTheOldFile) {
    // With no descriptor left below the open-file limit, the exclusive create
    // of the temporary file fails.
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime opens a pipe to check a virtual call, so with no
    // descriptor left it reports every such call as invalid.
    GTEST_SKIP() << "needs free descriptors under the sanitizers";
#endif
    const TempFolder root;
    // A 230-byte name is cut to 32 bytes inside the temporary name, which the pattern below checks
    // as exactly 32 `n`s.
    const fs::path target = root.path() / std::string(230, 'n');
    // The target is created empty beforehand, so the final size check shows the old file survived
    // the failed write.
    ASSERT_EQ(::close(::open(target.c_str(), O_WRONLY | O_CREAT, 0644)), 0);

    // dup returns the lowest free descriptor; it is closed at once and used as the soft limit, so
    // every descriptor below the limit is in use and the next open fails with EMFILE.
    const int lowest_free = ::dup(0);
    ASSERT_GE(lowest_free, 0);
    ::close(lowest_free);
    rlimit previous_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &previous_limit), 0);
    rlimit no_more_files = previous_limit;
    no_more_files.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &no_more_files), 0);
    const Result<void> written = atomic_write_bytes(target, "bytes");
    // The old limit is restored before any check, so that gtest and the later steps can open files
    // again.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &previous_limit), 0);

    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind(), ErrorKind::IoAtPath);
    EXPECT_EQ(written.error().io_code(), std::errc::too_many_files_open);
    const std::string temporary_name = written.error().path()->filename();
    // Temporary name: a dot, the target name cut to 32 bytes, a dot, a lower-case hyphenated UUID
    // and `.tmp`.
    EXPECT_TRUE(std::regex_match(temporary_name, std::regex("\\.n{32}\\.[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\\.tmp")));
    EXPECT_EQ(fs::file_size(target), 0u);
}

TEST(AtomicWrite, TemporaryNameStaysShortWhateverTheTargetsLength) {
    struct Case {
        std::string name;
        std::string expected_stem;
    };
    const std::string long_ascii(250, 'n');
    // 11 three-byte characters: the cut falls inside the eleventh.
    std::string long_chinese;
    // 80 copies of one three-byte character give 240 bytes; a 32-byte cut would end inside the
    // eleventh, so the stem is cut back to 30 bytes, the whole ten before it.
    for (int count = 0; count < 80; ++count) long_chinese += "\xE6\x96\x87";
    const std::vector<Case> cases = {
        {"draft.md", "draft.md"},
        {long_ascii, std::string(32, 'n')},
        {long_chinese, long_chinese.substr(0, 30)},
    };
    for (const Case& test : cases) {
        const TempFolder root;
        const fs::path target = root.path() / test.name;
        // A file-size limit fails the write, whose error names the temporary file.
        const Result<void> failed = [&] {
            // A 16-byte limit lets the temporary file be created and then makes the 4096-byte
            // write fail.
            const testing::ScopedFileSizeLimit limit(16);
            return atomic_write_bytes(target, std::string(4096, 'x'));
        }();
        ASSERT_FALSE(failed.has_value()) << test.name.size();
        const std::string temporary_name = failed.error().path()->filename();
        // The last 41 bytes are the dot, the 36-character UUID and `.tmp`; for draft.md the
        // 50-byte name leaves `.draft.md`.
        EXPECT_EQ(temporary_name.substr(0, temporary_name.size() - 41), "." + test.expected_stem) << test.name.size();
        EXPECT_TRUE(is_atomic_write_temporary_name(temporary_name)) << temporary_name;

        // Without the limit the long name is written, and nothing else is left.
        ASSERT_TRUE(atomic_write_bytes(target, "bytes").has_value()) << test.name.size();
        // Only the target is left, so the failed attempt's temporary file was removed and the
        // second one's was renamed.
        EXPECT_EQ(entry_names(root.path()), std::set<std::string>{test.name});
    }
}

TEST(AtomicWrite, RecognisesOnlyItsOwnTemporaryNames) {
    struct Case {
        std::string_view name;
        bool temporary;
    };
    // Accepted only as a leading dot, a non-empty stem, a dot, a lower-case hyphenated UUID and
    // `.tmp` at the very end. An empty stem, no leading dot, upper case, an extra extension, a
    // hyphen in place of the dot or a bad UUID separator each fail.
    const std::vector<Case> cases = {
        {".draft.md.0f8fad5b-d9cb-469f-a165-70867728950e.tmp", true},
        {".x.0f8fad5b-d9cb-469f-a165-70867728950e.tmp", true},
        {"..0f8fad5b-d9cb-469f-a165-70867728950e.tmp", false},
        {"draft.md.0f8fad5b-d9cb-469f-a165-70867728950e.tmp", false},
        {".draft.md.0F8FAD5B-D9CB-469F-A165-70867728950E.tmp", false},
        {".draft.md.0f8fad5b-d9cb-469f-a165-70867728950e.tmp.zip", false},
        {".draft.md-0f8fad5b-d9cb-469f-a165-70867728950e.tmp", false},
        {".draft.md.0f8fad5bxd9cb-469f-a165-70867728950e.tmp", false},
        {"notes.tmp", false},
        {".tmp", false},
    };
    for (const Case& test : cases) EXPECT_EQ(is_atomic_write_temporary_name(test.name), test.temporary) << test.name;
}

TEST(AtomicWrite, WriteFailureRemovesTheTemporaryFileAndKeepsTheOldFile) {
    const TempFolder root;
    const fs::path target = root.path() / "draft.md";
    ASSERT_TRUE(atomic_write_bytes(target, "old").has_value());

    // A file-size limit makes write(2) fail with EFBIG part way through.
    const Result<void> written = [&] {
        // The limit lives inside the lambda, so it is lifted before the checks below run.
        const testing::ScopedFileSizeLimit limit(16);
        return atomic_write_bytes(target, std::string(4096, 'x'));
    }();

    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind(), ErrorKind::IoAtPath);
    EXPECT_EQ(written.error().io_code(), std::errc::file_too_large);
    // The error names the temporary file in the target's folder, not the target.
    EXPECT_EQ(written.error().path()->parent_path(), root.path());
    EXPECT_TRUE(std::regex_match(std::string(written.error().path()->filename()),
                                 std::regex("\\.draft\\.md\\.[0-9a-f-]{36}\\.tmp")));
    // The temporary file is gone, and the old content is intact.
    EXPECT_EQ(entry_names(root.path()), std::set<std::string>{"draft.md"});
    EXPECT_EQ(read_text(target), "old");
}

TEST(AtomicWrite, ConcurrentWritersNeverMixTheirBytes) {
    const TempFolder root;
    const fs::path target = root.path() / "shared.txt";
    std::vector<std::thread> writers;
    // Six threads each replace the file eight times with 100000 copies of their own letter.
    for (char letter = 'a'; letter < 'a' + 6; ++letter) {
        writers.emplace_back([&target, letter] {
            for (int round = 0; round < 8; ++round) {
                // ASSERT_TRUE here returns only from the lambda; the failure is still recorded for
                // the test.
                ASSERT_TRUE(atomic_write_bytes(target, std::string(100000, letter)).has_value());
            }
        });
    }
    for (std::thread& writer : writers) writer.join();
    const std::string contents = read_text(target);
    ASSERT_EQ(contents.size(), 100000u);
    // Every byte equals the first, so the file holds one writer's whole output rather than a mix
    // of writers.
    EXPECT_EQ(contents.find_first_not_of(contents.front()), std::string::npos);
    EXPECT_EQ(entry_names(root.path()), std::set<std::string>{"shared.txt"});
}

TEST(WriteJsonAtomic, WritesPrettyJsonWithoutAFinalLineBreak) {
    const TempFolder root;
    const fs::path target = root.path() / "project.json";
    OrderedJson manifest = {{"schemaVersion", 1}, {"name", "书稿"}, {"collaboration", {{"enabled", false}}}};
    ASSERT_TRUE(write_json_atomic(target, manifest).has_value());
    // Two-space indent, keys in insertion order, non-ASCII text written as is, and no line break
    // after the final brace.
    EXPECT_EQ(read_text(target),
              "{\n"
              "  \"schemaVersion\": 1,\n"
              "  \"name\": \"书稿\",\n"
              "  \"collaboration\": {\n"
              "    \"enabled\": false\n"
              "  }\n"
              "}");
}

TEST(WriteJsonAtomic, UnrenderableValueFailsBeforeTouchingTheDisk) {
    const TempFolder root;
    const fs::path target = root.path() / "sub" / "bad.json";
    // A string holding a byte that is not UTF-8 cannot be rendered as JSON.
    const Result<void> written = write_json_atomic(target, Json{{"text", "\xff"}});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind(), ErrorKind::JsonAtPath);
    EXPECT_EQ(*written.error().path(), target);
    // root stays empty, so the missing folder `sub` was never made: rendering fails before any
    // folder or file is created.
    EXPECT_TRUE(fs::is_empty(root.path()));
}

// Links are followed whether or not the place they name exists yet, from
// the link's own folder or from the root, through further links and `..`;
// missing parts are kept as text and the file name is never followed. Where
// no link on the way dangles, the answer is resolve_write_landing's.
TEST(ResolveNamedLanding, FollowsEveryLinkOnTheWayToThePlaceItNames) {
    const TempFolder root;
    // The temporary root may itself sit behind a link, so expected landings are built from its
    // canonical form while inputs use the path as given.
    const fs::path real = fs::canonical(root.path());
    fs::create_directories(real / "d");
    fs::create_directory_symlink("d", real / "existing");
    fs::create_directory_symlink("missing", real / "dangling");
    fs::create_directory_symlink(real / "elsewhere/deep", real / "absolute");
    fs::create_directory_symlink("existing/new", real / "through-existing");
    fs::create_directory_symlink("dangling", real / "to-dangling");
    fs::create_directory_symlink("../sibling", real / "d/inner");
    fs::create_directory_symlink("nowhere/../d2", real / "back-up");
    fs::create_symlink("../target.md", real / "d/named.md");
    // loop-a and loop-b name each other, so following them never ends.
    fs::create_directory_symlink("loop-b", real / "loop-a");
    fs::create_directory_symlink("loop-a", real / "loop-b");

    struct Case {
        std::string_view label;
        std::string_view path;
        std::string_view lands;  // relative to the real root; empty: refused as a loop
    };
    // For example, d/inner names ../sibling, read from d, so it lands at sibling; back-up names
    // nowhere/../d2, where `..` cancels the missing nowhere.
    const Case cases[] = {
        {"no link, folders missing", "new/deeper/f.md", "new/deeper/f.md"},
        {"an existing link", "existing/f.md", "d/f.md"},
        {"a dangling relative link", "dangling/f.md", "missing/f.md"},
        {"folders below a dangling link", "dangling/below/f.md", "missing/below/f.md"},
        {"a dangling absolute link", "absolute/f.md", "elsewhere/deep/f.md"},
        {"a dangling link through an existing one", "through-existing/f.md", "d/new/f.md"},
        {"a link to a dangling link", "to-dangling/f.md", "missing/f.md"},
        {"a target with `..`, from the link's own folder", "d/inner/f.md", "sibling/f.md"},
        {"`..` below a missing part", "back-up/f.md", "d2/f.md"},
        {"the file name is not followed", "d/named.md", "d/named.md"},
        {"a loop", "loop-a/f.md", ""},
    };
    for (const Case& test : cases) {
        const fs::path path = root.path() / test.path;
        const Result<fs::path> landing = resolve_named_landing(path);
        // An empty landing marks the loop case, which must fail with ELOOP.
        if (test.lands.empty()) {
            ASSERT_FALSE(landing.has_value()) << test.label;
            EXPECT_EQ(landing.error().kind(), ErrorKind::IoAtPath) << test.label;
            EXPECT_EQ(landing.error().io_code(), std::errc::too_many_symbolic_link_levels) << test.label;
            continue;
        }
        ASSERT_TRUE(landing.has_value()) << test.label << ": " << landing.error().message();
        EXPECT_EQ(*landing, real / test.lands) << test.label;
        // resolve_write_landing may fail where a link dangles; only where it succeeds must the two
        // answers agree.
        if (const Result<fs::path> write_landing = resolve_write_landing(path)) {
            EXPECT_EQ(*write_landing, *landing) << test.label;
        }
    }
}

TEST(IoError, ShowsInvalidBytesOfThePathAsReplacementCharacters) {
    // The literal is split so that `b` is not read as part of the \xff hex escape.
    const LocalCoreError error = io_error("/tmp/a\xff" "b", std::make_error_code(std::errc::permission_denied));
    EXPECT_EQ(error.kind(), ErrorKind::IoAtPath);
    EXPECT_EQ(error.message(), "I/O error at /tmp/a\xEF\xBF\xBD" "b: Permission denied");
    // The path keeps its raw byte; only the message shows the replacement character.
    EXPECT_EQ(*error.path(), fs::path("/tmp/a\xff" "b"));
}

TEST(ReadFileBytes, ReadsWholeFilesAndNamesThePathOnFailure) {
    const TempFolder root;
    std::string large(300000, '\0');
    // index*31 mod 251 repeats only every 251 bytes, so a chunk read at the wrong offset or read
    // twice would not match.
    for (std::size_t index = 0; index < large.size(); ++index) large[index] = static_cast<char>(index * 31 % 251);
    ASSERT_TRUE(atomic_write_bytes(root.path() / "large.bin", large).has_value());
    EXPECT_EQ(read_file_bytes(root.path() / "large.bin").value(), large);

    const fs::path missing = root.path() / "missing.md";
    const Result<std::string> read = read_file_bytes(missing);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind(), ErrorKind::IoAtPath);
    EXPECT_EQ(read.error().message(), "I/O error at " + missing.string() + ": No such file or directory");

    const Result<std::string> folder = read_file_bytes(root.path());
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().io_code(), std::errc::is_a_directory);
}

TEST(ReadFileBytes, RefusesAnythingButARegularFileWithoutBlocking) {
    const TempFolder root;
    const fs::path fifo = root.path() / "fifo";
    // A FIFO with no writer would block an open for reading; the read must refuse it instead.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path device_link = root.path() / "zero";
    // The link is followed, so the device is refused as not a regular file rather than read
    // without end.
    fs::create_symlink("/dev/zero", device_link);
    const fs::path folder_link = root.path() / "folder-link";
    fs::create_directory_symlink(root.path(), folder_link);
    ASSERT_TRUE(atomic_write_bytes(root.path() / "ten.txt", "0123456789").has_value());

    struct Case {
        std::string_view label;
        fs::path path;
        std::size_t max_size;
        std::errc code;
        std::string detail;  // the message after "I/O error at {path}: "
    };
    // Links are followed before the check: the folder link fails as a directory and the device
    // link with invalid_argument. The 10-byte file against a limit of 9 fails with file_too_large.
    const std::vector<Case> cases = {
        {"FIFO", fifo, UNLIMITED_FILE_SIZE, std::errc::invalid_argument, "not a regular file"},
        {"link to a device", device_link, UNLIMITED_FILE_SIZE, std::errc::invalid_argument, "not a regular file"},
        {"link to a folder", folder_link, UNLIMITED_FILE_SIZE, std::errc::is_a_directory, "Is a directory"},
        {"longer than the limit", root.path() / "ten.txt", 9, std::errc::file_too_large,
         "file is larger than 9 bytes"},
    };
    for (const Case& test : cases) {
        const Result<std::string> read = read_file_bytes(test.path, test.max_size);
        ASSERT_FALSE(read.has_value()) << test.label;
        EXPECT_EQ(read.error().kind(), ErrorKind::IoAtPath) << test.label;
        EXPECT_EQ(read.error().io_code(), test.code) << test.label;
        EXPECT_EQ(read.error().message(), "I/O error at " + test.path.string() + ": " + test.detail) << test.label;
    }
    EXPECT_EQ(read_file_bytes(root.path() / "ten.txt", 10).value(), "0123456789") << "a file at the limit is read";
}

}  // namespace
}  // namespace folioxen
