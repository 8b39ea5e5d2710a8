#pragma once

// The page's built files, compressed with Brotli when the program is built
// and linked into it; served to the webview from memory, never from disk.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace folioxen::host {

struct EmbeddedAsset {
    std::string_view key;           // "/index.html", "/assets/index-<hash>.js", ...
    std::string_view content_type;  // chosen by extension when embedded
    std::span<const unsigned char> compressed;
    std::size_t size;               // bytes once decompressed
};

struct EmbeddedAssetTable {
    std::span<const EmbeddedAsset> assets;  // sorted by key
    // The page script's hash in content-policy source form ("'sha256-...'");
    // only a content security policy would use it, and the page has none.
    std::string_view script_hash;
};

// The table of the page this program was built with. Defined by the source
// file the embedding tool generates; each executable links exactly one.
extern const EmbeddedAssetTable embedded_page_assets;

inline constexpr std::string_view page_document_key = "/index.html";

// The asset stored under exactly this key; null when there is none.
const EmbeddedAsset* find_asset(const EmbeddedAssetTable& table, std::string_view key);

// The asset answering a request path: the asset of that key, and for "/" or
// a path without an asset the page document. Null only when the table holds
// no page document.
const EmbeddedAsset* asset_for_request(const EmbeddedAssetTable& table, std::string_view path);

// The asset's bytes; a failure text when the stored data does not decompress
// to its recorded size.
std::expected<std::string, std::string> decompress_asset(const EmbeddedAsset& asset);

}  // namespace folioxen::host
