#include "base/zip.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>
#include <libdeflate.h>
#include <zlib.h>

#include "base/ids.h"
#include "base/unicode.h"

namespace folioxen {

namespace {

// Every entry carries the same fixed settings, so equal entries in equal
// order always give equal bytes.
constexpr std::uint32_t local_header_signature = 0x04034B50;
constexpr std::uint32_t central_header_signature = 0x02014B50;
constexpr std::uint32_t end_record_signature = 0x06054B50;
constexpr std::uint16_t version_made_by = 0x032D;  // Unix, format 4.5
constexpr std::uint16_t version_needed = 20;       // 2.0: Deflate
constexpr std::uint16_t version_needed_zip64 = 45;  // 4.5: ZIP64 records
constexpr std::uint16_t method_deflate = 8;
constexpr std::uint16_t dos_time = 0x0000;  // 00:00:00
constexpr std::uint16_t dos_date = 0x0021;  // 1980-01-01
constexpr std::uint16_t flag_utf8_name = 1 << 11;
constexpr std::uint32_t external_attributes = 0100644u << 16;  // regular file, 0644
constexpr int deflate_level = 6;

constexpr std::size_t local_header_size = 30;
constexpr std::size_t central_header_size = 46;
constexpr std::size_t end_record_size = 22;
constexpr std::size_t max_entries = 0xFFFF;
// 0xFFFFFFFF itself marks a ZIP64 field, so the largest plain size is one less.
constexpr std::uint64_t max_plain_size = 0xFFFFFFFEu;
constexpr std::uint32_t zip64_marker = 0xFFFFFFFFu;
constexpr std::uint16_t zip64_extra_id = 0x0001;
constexpr std::uint32_t zip64_end_record_signature = 0x06064B50;
constexpr std::uint32_t zip64_locator_signature = 0x07064B50;

struct CentralRecord {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t needed = version_needed;
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;
};

void put16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void put64(std::string& out, std::uint64_t value) {
    put32(out, static_cast<std::uint32_t>(value));
    put32(out, static_cast<std::uint32_t>(value >> 32));
}

void patch32(std::string& out, std::size_t offset, std::uint32_t value) {
    for (int index = 0; index < 4; ++index) out[offset + index] = static_cast<char>((value >> (8 * index)) & 0xFF);
}

// A size or offset as a 32-bit header field: the value, or the ZIP64 marker
// when it does not fit.
std::uint32_t plain_or_marker(std::uint64_t value) {
    return value > max_plain_size ? zip64_marker : static_cast<std::uint32_t>(value);
}

bool has_non_ascii_byte(std::string_view name) {
    for (const char character : name) {
        if (static_cast<unsigned char>(character) >= 0x80) return true;
    }
    return false;
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

// Refuses what would make a broken or ambiguous archive before any work.
Result<void> check_entries(const std::filesystem::path& target, const std::vector<ZipEntry>& entries) {
    if (entries.size() > max_entries) {
        return fail(LocalCoreError::archive_write_failed(
            target, fmt::format("too many entries: {} (at most {} without ZIP64)", entries.size(), max_entries)));
    }
    std::unordered_set<std::string_view> names;
    names.reserve(entries.size());
    for (const ZipEntry& entry : entries) {
        const auto refuse = [&](std::string_view reason) {
            return fail(LocalCoreError::archive_write_failed(
                target, fmt::format("{}: {}", reason, utf8_lossy(entry.name))));
        };
        if (entry.name.empty()) return refuse("empty entry name");
        if (entry.name.size() > 0xFFFF) return refuse("entry name too long");
        if (!is_valid_utf8(entry.name)) return refuse("entry name is not valid UTF-8");
        if (entry.content.size() > max_plain_size) return refuse("entry larger than 4 GiB");
        if (!names.insert(entry.name).second) return refuse("duplicate entry name");
    }
    return {};
}

// The fixed part of a local header, the name and, with ZIP64 sizes, the
// extra field that carries them. Returns the header's length.
std::size_t append_local_header(std::string& out, const CentralRecord& record, bool zip64_sizes) {
    const std::size_t start = out.size();
    put32(out, local_header_signature);
    put16(out, record.needed);
    put16(out, record.flags);
    put16(out, method_deflate);
    put16(out, dos_time);
    put16(out, dos_date);
    put32(out, record.crc);
    put32(out, zip64_sizes ? zip64_marker : static_cast<std::uint32_t>(record.compressed_size));
    put32(out, zip64_sizes ? zip64_marker : static_cast<std::uint32_t>(record.uncompressed_size));
    put16(out, static_cast<std::uint16_t>(record.name.size()));
    put16(out, zip64_sizes ? 20 : 0);
    out.append(record.name);
    if (zip64_sizes) {
        put16(out, zip64_extra_id);
        put16(out, 16);
        put64(out, record.uncompressed_size);
        put64(out, record.compressed_size);
    }
    return out.size() - start;
}

void append_central_header(std::string& archive, const CentralRecord& record) {
    // The ZIP64 extra holds, in this order, exactly the fields marked.
    std::string extra;
    if (record.uncompressed_size > max_plain_size) put64(extra, record.uncompressed_size);
    if (record.compressed_size > max_plain_size) put64(extra, record.compressed_size);
    if (record.local_header_offset > max_plain_size) put64(extra, record.local_header_offset);

    put32(archive, central_header_signature);
    put16(archive, version_made_by);
    put16(archive, record.needed);
    put16(archive, record.flags);
    put16(archive, method_deflate);
    put16(archive, dos_time);
    put16(archive, dos_date);
    put32(archive, record.crc);
    put32(archive, plain_or_marker(record.compressed_size));
    put32(archive, plain_or_marker(record.uncompressed_size));
    put16(archive, static_cast<std::uint16_t>(record.name.size()));
    put16(archive, extra.empty() ? 0 : static_cast<std::uint16_t>(extra.size() + 4));
    put16(archive, 0);  // comment length
    put16(archive, 0);  // disk number start
    put16(archive, 0);  // internal attributes
    put32(archive, external_attributes);
    put32(archive, plain_or_marker(record.local_header_offset));
    archive.append(record.name);
    if (!extra.empty()) {
        put16(archive, zip64_extra_id);
        put16(archive, static_cast<std::uint16_t>(extra.size()));
        archive.append(extra);
    }
}

// The end records after a central directory of `count` entries and `size`
// bytes at `offset`, which begins at `offset` + `size`: the ZIP64 end record
// and its locator first when a field overflows.
void append_end_records(std::string& out, std::uint64_t count, std::uint64_t size, std::uint64_t offset) {
    const bool zip64 = count > max_entries || size > max_plain_size || offset > max_plain_size;
    if (zip64) {
        const std::uint64_t zip64_end_offset = offset + size;
        put32(out, zip64_end_record_signature);
        put64(out, 44);  // size of the rest of this record
        put16(out, version_made_by);
        put16(out, version_needed_zip64);
        put32(out, 0);  // this disk
        put32(out, 0);  // disk of the central directory
        put64(out, count);
        put64(out, count);
        put64(out, size);
        put64(out, offset);
        put32(out, zip64_locator_signature);
        put32(out, 0);  // disk of the ZIP64 end record
        put64(out, zip64_end_offset);
        put32(out, 1);  // number of disks
    }
    const std::uint16_t plain_count = count > max_entries ? 0xFFFF : static_cast<std::uint16_t>(count);
    put32(out, end_record_signature);
    put16(out, 0);  // this disk
    put16(out, 0);  // disk of the central directory
    put16(out, plain_count);
    put16(out, plain_count);
    put32(out, plain_or_marker(size));
    put32(out, plain_or_marker(offset));
    put16(out, 0);  // no archive comment
}

CentralRecord new_record(std::string_view name, std::uint64_t offset) {
    CentralRecord record;
    record.name = std::string(name);
    record.flags = has_non_ascii_byte(name) ? flag_utf8_name : 0;
    record.local_header_offset = offset;
    return record;
}

// Deflates `content` in one piece into `out` (appended); false when the
// compressor fails.
bool deflate_whole(libdeflate_compressor* compressor, std::string_view content, std::string& out) {
    const std::size_t start = out.size();
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor, content.size());
    out.resize(start + bound);
    const std::size_t compressed =
        libdeflate_deflate_compress(compressor, content.data(), content.size(), out.data() + start, bound);
    out.resize(start + compressed);
    return compressed != 0;
}

// Appends one local header, the name and the Deflate data; compresses straight
// into the archive and fills the CRC and sizes in afterwards.
Result<CentralRecord> append_entry(std::string& archive, libdeflate_compressor* compressor,
                                   const std::filesystem::path& target, const ZipEntry& entry) {
    const auto too_large = [&] {
        return fail(LocalCoreError::archive_write_failed(target, "archive larger than 4 GiB"));
    };
    if (archive.size() > max_plain_size) return too_large();

    CentralRecord record = new_record(entry.name, archive.size());
    record.uncompressed_size = entry.content.size();
    record.crc = libdeflate_crc32(0, entry.content.data(), entry.content.size());

    const std::size_t header_offset = archive.size();
    append_local_header(archive, record, false);
    const std::size_t data_offset = archive.size();
    if (!deflate_whole(compressor, entry.content, archive)) {
        return fail(LocalCoreError::archive_write_failed(
            target, fmt::format("Deflate failed for entry: {}", entry.name)));
    }
    const std::size_t compressed = archive.size() - data_offset;
    if (compressed > max_plain_size) return too_large();
    record.compressed_size = compressed;
    patch32(archive, header_offset + 18, static_cast<std::uint32_t>(compressed));
    return record;
}

}  // namespace

Result<std::string> render_zip_from_owned(const std::filesystem::path& target, std::vector<ZipEntry> entries) {
    TRY(check_entries(target, entries));

    const Compressor compressor(libdeflate_alloc_compressor(deflate_level));
    if (!compressor) return fail(LocalCoreError::archive_write_failed(target, "cannot allocate the Deflate compressor"));

    std::size_t expected_size = end_record_size;
    for (const ZipEntry& entry : entries) {
        expected_size += local_header_size + central_header_size + 2 * entry.name.size() + entry.content.size() / 2;
    }
    std::string archive;
    archive.reserve(expected_size);

    std::vector<CentralRecord> records;
    records.reserve(entries.size());
    for (const ZipEntry& entry : entries) records.push_back(TRY(append_entry(archive, compressor.get(), target, entry)));

    const std::size_t central_offset = archive.size();
    for (const CentralRecord& record : records) append_central_header(archive, record);
    const std::size_t central_size = archive.size() - central_offset;
    if (central_offset > max_plain_size || archive.size() + end_record_size > max_plain_size) {
        return fail(LocalCoreError::archive_write_failed(target, "archive larger than 4 GiB"));
    }
    append_end_records(archive, records.size(), central_size, central_offset);
    return archive;
}

// ---------------------------------------------------------------------------
// ZipFileWriter

namespace {

// Output is gathered and handed to the file in pieces of about this size.
constexpr std::size_t output_flush_size = 1u << 20;
// Deflate's window: each chunk of a long entry is primed with this much of
// the bytes before it, so cutting the entry costs almost no compression.
constexpr std::size_t dictionary_size = 32u << 10;
// Memory promised to pieces read but not yet written: their input buffers
// and compressed output together stay under this.
constexpr std::size_t in_flight_budget = 16u << 20;
// The pieces after the first of an entry longer than the writer's buffer.
constexpr std::size_t stream_chunk_size = 1u << 20;
constexpr unsigned max_deflate_workers = 4;

// Room for deflating `length` bytes as one piece: zlib's bound for a finished
// stream with its default settings, plus a sync flush's empty block.
std::size_t output_bound(std::size_t length) { return length + (length >> 12) + (length >> 14) + (length >> 25) + 64; }

// One piece of an entry, deflated on a worker. An entry that ends within one
// buffer is one piece; a longer one is cut into chunks, each primed with the
// 32 KiB before it and ended with a sync flush, the last one finished, so the
// chunks written in order form one Deflate stream.
struct DeflateJob {
    bool last_of_entry = false;
    std::unique_ptr<char[]> input;
    std::size_t input_size = 0;
    std::size_t reserved = 0;  // bytes counted against in_flight_budget
    std::string dictionary;
    // Written by the worker before it marks the job done.
    std::string output;
    std::uint32_t crc = 0;
    bool failed = false;
    bool done = false;  // guarded by DeflateWorkers' mutex
};

// The zlib stream one worker reuses for every job. zlib rather than the
// faster in-memory compressor: at the same level it packs prose a few percent
// tighter, as tightly as other zlib-based archivers at level 6.
struct WorkerCompressor {
    z_stream stream{};
    bool open = false;

    WorkerCompressor() {
        open = deflateInit2(&stream, deflate_level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~WorkerCompressor() {
        if (open) deflateEnd(&stream);
    }
    WorkerCompressor(const WorkerCompressor&) = delete;
    WorkerCompressor& operator=(const WorkerCompressor&) = delete;

    // Deflates one piece into job.output; false when zlib fails.
    bool deflate_piece(DeflateJob& job) {
        if (!open || deflateReset(&stream) != Z_OK) return false;
        if (!job.dictionary.empty() &&
            deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(job.dictionary.data()),
                                 static_cast<uInt>(job.dictionary.size())) != Z_OK) {
            return false;
        }
        const int flush = job.last_of_entry ? Z_FINISH : Z_SYNC_FLUSH;
        stream.next_in = reinterpret_cast<Bytef*>(job.input.get());
        stream.avail_in = static_cast<uInt>(job.input_size);
        // The bound covers a finished stream; a sync flush adds a few bytes.
        // The writer reserved this much already, so no allocation happens here.
        job.output.resize(output_bound(job.input_size));
        std::size_t produced = 0;
        for (;;) {
            stream.next_out = reinterpret_cast<Bytef*>(job.output.data() + produced);
            stream.avail_out = static_cast<uInt>(job.output.size() - produced);
            const int status = deflate(&stream, flush);
            produced = job.output.size() - stream.avail_out;
            if (status == Z_STREAM_ERROR) return false;
            const bool complete = flush == Z_FINISH ? status == Z_STREAM_END : stream.avail_out != 0;
            if (complete) break;
            job.output.resize(job.output.size() * 2);
        }
        job.output.resize(produced);
        return true;
    }

    void run(DeflateJob& job) {
        job.crc = static_cast<std::uint32_t>(libdeflate_crc32(0, job.input.get(), job.input_size));
        job.failed = !deflate_piece(job);
    }
};

// A few threads that deflate jobs in any order; the writer takes the results
// in its own order. Dropping the pool abandons queued jobs and joins.
class DeflateWorkers {
public:
    // Starts fewer threads when the system refuses more; with none at all,
    // submit() deflates on the calling thread.
    explicit DeflateWorkers(unsigned count) {
        try {
            for (unsigned index = 0; index < count; ++index) threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            if (threads_.empty()) inline_compressor_.emplace();
        }
    }
    ~DeflateWorkers() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_ready_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }
    DeflateWorkers(const DeflateWorkers&) = delete;
    DeflateWorkers& operator=(const DeflateWorkers&) = delete;

    void submit(std::shared_ptr<DeflateJob> job) {
        if (inline_compressor_) {
            inline_compressor_->run(*job);
            const std::lock_guard lock(mutex_);
            job->done = true;
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            todo_.push_back(std::move(job));
        }
        work_ready_.notify_one();
    }

    bool is_done(const DeflateJob& job) {
        const std::lock_guard lock(mutex_);
        return job.done;
    }

    void wait(const DeflateJob& job) {
        std::unique_lock lock(mutex_);
        work_done_.wait(lock, [&] { return job.done; });
    }

private:
    void work() {
        WorkerCompressor compressor;
        std::unique_lock lock(mutex_);
        for (;;) {
            work_ready_.wait(lock, [&] { return stopping_ || !todo_.empty(); });
            if (stopping_) return;
            std::shared_ptr<DeflateJob> job = std::move(todo_.front());
            todo_.pop_front();
            lock.unlock();
            compressor.run(*job);
            lock.lock();
            job->done = true;
            // Let go before the writer can see the job done, so the writer
            // is the one that frees its buffers.
            job.reset();
            work_done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable work_done_;
    std::deque<std::shared_ptr<DeflateJob>> todo_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    std::optional<WorkerCompressor> inline_compressor_;
};

unsigned deflate_worker_count() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, max_deflate_workers);
}

// An entry whose pieces are not all written yet.
struct OpenEntry {
    CentralRecord record;
    bool zip64_sizes = false;
    bool header_written = false;
    std::uint64_t header_offset = 0;
    std::uint64_t data_start = 0;
};

}  // namespace

// The calling thread reads each entry's bytes (so a source sees them in
// order, as they are packed) and writes finished pieces in archive order;
// the workers only deflate and take CRCs.
struct ZipFileWriter::State {
    explicit State(AtomicFileWriter file_in) : file(std::move(file_in)) {}

    AtomicFileWriter file;
    std::string pending;  // bytes not yet handed to the file
    std::vector<CentralRecord> records;
    std::unordered_set<std::string> names;
    std::deque<OpenEntry> open_entries;               // in archive order
    std::deque<std::shared_ptr<DeflateJob>> queued;   // in archive order
    std::size_t reserved = 0;
    // Set once an entry was abandoned half read: the archive cannot be finished.
    bool broken = false;
    DeflateWorkers workers{deflate_worker_count()};  // last: joined first

    std::uint64_t offset() const { return file.size() + pending.size(); }

    Result<void> flush() {
        if (pending.empty()) return {};
        TRY(file.append(pending));
        pending.clear();
        return {};
    }

    Result<void> maybe_flush() {
        if (pending.size() >= output_flush_size) return flush();
        return {};
    }

    LocalCoreError refuse(std::string_view reason) const {
        return LocalCoreError::archive_write_failed(file.target(), std::string(reason));
    }

    Result<void> check_usable() const {
        if (broken) return fail(refuse("an earlier entry failed; the archive cannot be finished"));
        return {};
    }

    Result<void> check_name(std::string_view name) {
        const auto refuse_name = [&](std::string_view reason) {
            return fail(refuse(fmt::format("{}: {}", reason, utf8_lossy(name))));
        };
        if (name.empty()) return refuse_name("empty entry name");
        if (name.size() > 0xFFFF) return refuse_name("entry name too long");
        if (!is_valid_utf8(name)) return refuse_name("entry name is not valid UTF-8");
        if (!names.insert(std::string(name)).second) return refuse_name("duplicate entry name");
        return {};
    }

    // Writes the local header of `entry` now; its CRC and sizes are filled
    // in by finish_entry().
    void begin_entry(OpenEntry& entry) {
        CentralRecord& record = entry.record;
        record.local_header_offset = offset();
        if (entry.zip64_sizes || record.local_header_offset > max_plain_size) record.needed = version_needed_zip64;
        entry.header_offset = record.local_header_offset;
        append_local_header(pending, record, entry.zip64_sizes);
        entry.data_start = offset();
        entry.header_written = true;
    }

    // Rewrites the local header of a finished entry with its CRC and sizes.
    Result<void> finish_entry(OpenEntry& entry) {
        CentralRecord& record = entry.record;
        record.compressed_size = offset() - entry.data_start;
        if (!entry.zip64_sizes &&
            (record.compressed_size > max_plain_size || record.uncompressed_size > max_plain_size)) {
            return fail(refuse(fmt::format("entry grew past 4 GiB: {}", record.name)));
        }
        std::string header;
        append_local_header(header, record, entry.zip64_sizes);
        if (entry.header_offset >= file.size()) {
            pending.replace(static_cast<std::size_t>(entry.header_offset - file.size()), header.size(), header);
        } else {
            TRY(flush());
            TRY(file.write_at(entry.header_offset, header));
        }
        return {};
    }

    // Appends the front job, deflated, to the archive; the first piece of an
    // entry writes its header, the last rewrites it.
    Result<void> write_front() {
        const std::shared_ptr<DeflateJob> job = std::move(queued.front());
        queued.pop_front();
        reserved -= job->reserved;
        OpenEntry& entry = open_entries.front();
        if (job->failed) return fail(refuse(fmt::format("Deflate failed for entry: {}", entry.record.name)));
        if (!entry.header_written) {
            begin_entry(entry);
            entry.record.crc = job->crc;
        } else {
            entry.record.crc = static_cast<std::uint32_t>(
                crc32_combine(entry.record.crc, job->crc, static_cast<z_off_t>(job->input_size)));
        }
        entry.record.uncompressed_size += job->input_size;
        pending.append(job->output);
        if (job->last_of_entry) {
            TRY(finish_entry(entry));
            records.push_back(std::move(entry.record));
            open_entries.pop_front();
        }
        return maybe_flush();
    }

    Result<void> write_ready() {
        while (!queued.empty() && workers.is_done(*queued.front())) TRY(write_front());
        return {};
    }

    Result<void> write_all() {
        while (!queued.empty()) {
            workers.wait(*queued.front());
            TRY(write_front());
        }
        return {};
    }

    // A job with an input buffer of `capacity` bytes, once writing finished
    // pieces has made room for it in the budget.
    Result<std::shared_ptr<DeflateJob>> reserve_job(std::size_t capacity) {
        const std::size_t reservation = capacity + output_bound(capacity);
        TRY(write_ready());
        while (!queued.empty() && reserved + reservation > in_flight_budget) {
            workers.wait(*queued.front());
            TRY(write_front());
        }
        // Both buffers come from the writing thread, which also frees them,
        // so they are reused from one heap instead of piling up per worker.
        auto job = std::make_shared<DeflateJob>();
        job->input = std::make_unique_for_overwrite<char[]>(capacity);
        job->output.reserve(output_bound(capacity));
        job->reserved = reservation;
        reserved += reservation;
        return job;
    }

    // Reads from `source` into the job's buffer until it is full or the
    // source ends; answers whether it ended.
    static Result<bool> fill(DeflateJob& job, std::size_t capacity, const ZipByteSource& source) {
        while (job.input_size < capacity) {
            const std::size_t count =
                TRY(source(std::span<char>(job.input.get() + job.input_size, capacity - job.input_size)));
            if (count == 0) return true;
            job.input_size += count;
        }
        return false;
    }

    // Reads the whole entry from `source`, handing its pieces to the workers.
    Result<std::uint64_t> read_entry(std::uint64_t expected_size, const ZipByteSource& source) {
        // A buffer one byte past the expected size sees the end of an entry
        // that keeps its size, so it is deflated whole.
        const std::size_t first_capacity =
            expected_size < ZIP_WHOLE_ENTRY_LIMIT ? static_cast<std::size_t>(expected_size) + 1 : ZIP_WHOLE_ENTRY_LIMIT;
        std::shared_ptr<DeflateJob> job = TRY(reserve_job(first_capacity));
        bool ended = TRY(fill(*job, first_capacity, source));
        std::uint64_t length = 0;
        for (;;) {
            length += job->input_size;
            job->last_of_entry = ended;
            std::string dictionary;
            if (!ended) {
                const std::size_t tail = std::min(job->input_size, dictionary_size);
                dictionary.assign(job->input.get() + job->input_size - tail, tail);
            }
            queued.push_back(job);
            workers.submit(std::move(job));
            if (ended) return length;
            job = TRY(reserve_job(stream_chunk_size));
            job->dictionary = std::move(dictionary);
            ended = TRY(fill(*job, stream_chunk_size, source));
        }
    }
};

ZipFileWriter::ZipFileWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipFileWriter::ZipFileWriter(ZipFileWriter&&) noexcept = default;
ZipFileWriter::~ZipFileWriter() = default;

Result<ZipFileWriter> ZipFileWriter::create(const std::filesystem::path& target) {
    AtomicFileWriter file = TRY(AtomicFileWriter::create(target));
    auto state = std::make_unique<State>(std::move(file));
    state->pending.reserve(2 * output_flush_size);
    return ZipFileWriter(std::move(state));
}

Result<void> ZipFileWriter::add_entry(std::string_view name, std::string_view content) {
    std::string_view rest = content;
    TRY(add_entry_from(name, content.size(), [&rest](std::span<char> buffer) -> Result<std::size_t> {
        const std::size_t count = std::min(buffer.size(), rest.size());
        std::copy_n(rest.data(), count, buffer.data());
        rest.remove_prefix(count);
        return count;
    }));
    return {};
}

Result<std::uint64_t> ZipFileWriter::add_entry_from(std::string_view name, std::uint64_t expected_size,
                                                    const ZipByteSource& source) {
    State& state = *state_;
    TRY(state.check_usable());
    TRY(state.check_name(name));
    OpenEntry entry;
    entry.record = new_record(name, 0);
    // Room for Deflate's worst case on incompressible bytes.
    entry.zip64_sizes = expected_size + expected_size / 256 + 1024 > max_plain_size;
    state.open_entries.push_back(std::move(entry));
    Result<std::uint64_t> length = state.read_entry(expected_size, source);
    if (!length) state.broken = true;
    return length;
}

Result<std::string> ZipFileWriter::finish() {
    State& state = *state_;
    TRY(state.check_usable());
    TRY(state.write_all());
    const std::uint64_t central_offset = state.offset();
    for (const CentralRecord& record : state.records) {
        append_central_header(state.pending, record);
        TRY(state.maybe_flush());
    }
    const std::uint64_t central_size = state.offset() - central_offset;
    append_end_records(state.pending, state.records.size(), central_size, central_offset);
    TRY(state.flush());

    // The hash is taken from the file as written, patched headers included.
    Sha256 hash;
    std::string buffer(output_flush_size, '\0');
    for (std::uint64_t at = 0; at < state.file.size();) {
        const std::size_t count = TRY(state.file.read_at(at, std::span<char>(buffer.data(), buffer.size())));
        if (count == 0) {
            return fail(LocalCoreError::io_at_path(state.file.temporary_path(),
                                                   std::make_error_code(std::errc::io_error), "archive shorter than written"));
        }
        hash.update(std::string_view(buffer.data(), count));
        at += count;
    }
    TRY(state.file.commit());
    return hash.finish_hex();
}

}  // namespace folioxen
