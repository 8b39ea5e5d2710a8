// Build tool: compresses every file of the page's dist folder with Brotli and
// writes a C++ source defining `embedded_page_assets`, the table the host
// serves the page from. Usage: folioxen-embed-assets <dist folder> <output.cpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace {

struct PageFile {
    std::string key;  // "/" followed by the path inside dist, with "/" separators
    std::string contents;
};

std::string_view content_type_for(std::string_view key) {
    struct Entry {
        std::string_view extension;
        std::string_view content_type;
    };
    static constexpr Entry types[] = {
        {".html", "text/html; charset=utf-8"},    {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".map", "application/json"},             {".json", "application/json"},
        {".svg", "image/svg+xml"},                {".png", "image/png"},
        {".jpg", "image/jpeg"},                   {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},                    {".webp", "image/webp"},
        {".ico", "image/x-icon"},                 {".woff", "font/woff"},
        {".woff2", "font/woff2"},                 {".ttf", "font/ttf"},
        {".otf", "font/otf"},                     {".txt", "text/plain; charset=utf-8"},
        {".wasm", "application/wasm"},
    };
    for (const Entry& entry : types) {
        if (key.ends_with(entry.extension)) return entry.content_type;
    }
    return "application/octet-stream";
}

bool read_file(const std::filesystem::path& path, std::string& contents) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return false;
    contents.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    return !stream.bad();
}

std::string compress(const std::string& contents) {
    std::string compressed(BrotliEncoderMaxCompressedSize(contents.size()) + 64, '\0');
    std::size_t compressed_size = compressed.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, contents.size(),
                               reinterpret_cast<const std::uint8_t*>(contents.data()), &compressed_size,
                               reinterpret_cast<std::uint8_t*>(compressed.data()))) {
        return {};
    }
    compressed.resize(compressed_size);
    return compressed;
}

// "'sha256-<Base64 of the digest>'", the form a content policy would name.
std::string script_hash(const std::string& script) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(script.data()), script.size(), digest);
    unsigned char encoded[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
    return fmt::format("'sha256-{}'", reinterpret_cast<const char*>(encoded));
}

// A C++ string literal for any bytes: octal escapes never swallow the
// characters after them.
std::string string_literal(std::string_view text) {
    std::string literal = "\"";
    for (const char byte : text) {
        const auto value = static_cast<unsigned char>(byte);
        if (byte == '"' || byte == '\\') {
            literal += '\\';
            literal += byte;
        } else if (value < 0x20 || value >= 0x7f || byte == '?') {
            literal += fmt::format("\\{:03o}", value);
        } else {
            literal += byte;
        }
    }
    return literal + "\"";
}

}  // namespace

int main(int argument_count, char** arguments) {
    if (argument_count != 3) {
        std::fprintf(stderr, "usage: folioxen-embed-assets <dist folder> <output.cpp>\n");
        return 2;
    }
    const std::filesystem::path dist = arguments[1];
    const std::filesystem::path output = arguments[2];

    std::vector<PageFile> files;
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(dist, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        if (!entry->is_regular_file()) continue;
        PageFile file;
        file.key = "/" + entry->path().lexically_relative(dist).generic_string();
        if (!read_file(entry->path(), file.contents)) {
            std::fprintf(stderr, "folioxen-embed-assets: cannot read %s\n", entry->path().c_str());
            return 1;
        }
        files.push_back(std::move(file));
    }
    if (error) {
        std::fprintf(stderr, "folioxen-embed-assets: cannot list %s: %s\n", dist.c_str(), error.message().c_str());
        return 1;
    }
    std::sort(files.begin(), files.end(), [](const PageFile& a, const PageFile& b) { return a.key < b.key; });
    if (std::none_of(files.begin(), files.end(), [](const PageFile& file) { return file.key == "/index.html"; })) {
        std::fprintf(stderr, "folioxen-embed-assets: %s holds no index.html\n", dist.c_str());
        return 1;
    }

    std::string hash;
    std::ostringstream source;
    source << "// Generated by folioxen-embed-assets; do not edit.\n"
           << "#include \"embedded_assets.h\"\n\nnamespace folioxen::host {\nnamespace {\n\n";
    for (std::size_t index = 0; index < files.size(); ++index) {
        const PageFile& file = files[index];
        if (hash.empty() && file.key.starts_with("/assets/") && file.key.ends_with(".js")) {
            hash = script_hash(file.contents);
        }
        const std::string compressed = compress(file.contents);
        if (compressed.empty()) {
            std::fprintf(stderr, "folioxen-embed-assets: cannot compress %s\n", file.key.c_str());
            return 1;
        }
        source << "const unsigned char asset_" << index << "[] = {";
        for (std::size_t at = 0; at < compressed.size(); ++at) {
            if (at % 24 == 0) source << "\n";
            source << static_cast<unsigned>(static_cast<unsigned char>(compressed[at])) << ',';
        }
        source << "\n};\n\n";
    }
    source << "const EmbeddedAsset assets[] = {\n";
    for (std::size_t index = 0; index < files.size(); ++index) {
        const PageFile& file = files[index];
        source << "    {" << string_literal(file.key) << ", " << string_literal(content_type_for(file.key))
               << ", {asset_" << index << ", sizeof asset_" << index << "}, " << file.contents.size() << "u},\n";
    }
    source << "};\n\n}  // namespace\n\nconst EmbeddedAssetTable embedded_page_assets{assets, "
           << string_literal(hash) << "};\n\n}  // namespace folioxen::host\n";

    // Written beside the output and renamed, so an interrupted build never
    // leaves half a table for the compiler.
    const std::filesystem::path temporary = output.string() + ".tmp";
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        stream << source.str();
        if (!stream) {
            std::fprintf(stderr, "folioxen-embed-assets: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    std::filesystem::rename(temporary, output, error);
    if (error) {
        std::fprintf(stderr, "folioxen-embed-assets: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
