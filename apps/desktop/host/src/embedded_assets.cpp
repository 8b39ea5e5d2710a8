/*
 * Finds the page's built files by key in the table and turns their stored Brotli data back into
 * bytes; a request path with no file of its own falls back to the page document.
 */
#include "embedded_assets.h"

#include <algorithm>

#include <brotli/decode.h>

namespace folioxen::host {

const EmbeddedAsset* find_asset(const EmbeddedAssetTable& table, std::string_view key) {
    // lower_bound needs the table sorted by key and gives the first key not below `key`, so the
    // exact comparison below tells a hit from a mere neighbour.
    const auto found = std::lower_bound(table.assets.begin(), table.assets.end(), key,
                                        [](const EmbeddedAsset& asset, std::string_view wanted) { return asset.key < wanted; });
    if (found == table.assets.end() || found->key != key) return nullptr;
    return &*found;
}

const EmbeddedAsset* asset_for_request(const EmbeddedAssetTable& table, std::string_view path) {
    if (const EmbeddedAsset* asset = find_asset(table, path)) return asset;
    return find_asset(table, page_document_key);
}

std::expected<std::string, std::string> decompress_asset(const EmbeddedAsset& asset) {
    // The buffer holds exactly the recorded size, so data decoding to more or fewer bytes fails
    // the check below.
    std::string bytes(asset.size, '\0');
    std::size_t decoded_size = bytes.size();
    const BrotliDecoderResult result =
        BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decoded_size,
                                reinterpret_cast<std::uint8_t*>(bytes.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.size) {
        return std::unexpected("embedded asset " + std::string(asset.key) + " does not decompress");
    }
    return bytes;
}

}  // namespace folioxen::host
