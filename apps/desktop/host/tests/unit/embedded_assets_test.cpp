/*
 * Checks the compiled-in table embedded_page_assets against the fixture files under
 * tests/fixture-dist. It covers the asset keys, the decompressed contents, the script hash format,
 * how request paths are routed and typed, and the refusal of damaged entries. Each asset carries a
 * key, compressed bytes, an expected size and a content type. decompress_asset gives a value only
 * when the bytes decompress to exactly that size. asset_for_request falls back to the page
 * document, while find_asset looks up exact keys only.
 */
#include <gtest/gtest.h>

#include "embedded_assets.h"
#include "support/host_testing.h"

namespace folioxen::host {
namespace {

// The test programs embed the fixture page of tests/fixture-dist.
std::filesystem::path fixture_file(std::string_view key) {
    // Without FOLIOXEN_HOST_SOURCE_DIR the paths resolve against the current folder. substr(1)
    // drops the key's leading slash, because appending an absolute path would replace the base;
    // "/index.html" becomes <root>/tests/fixture-dist/index.html.
    const char* source = std::getenv("FOLIOXEN_HOST_SOURCE_DIR");
    return std::filesystem::path(source != nullptr ? source : ".") / "tests/fixture-dist" / key.substr(1);
}

TEST(EmbeddedAssets, HoldEveryPageFileCompressedAndSorted) {
    const EmbeddedAssetTable& table = embedded_page_assets;
    std::vector<std::string_view> keys;
    for (const EmbeddedAsset& asset : table.assets) keys.push_back(asset.key);
    // Keys are in byte order, so "/assets/..." sorts before "/foreign.html", which sorts before
    // "/index.html".
    const std::vector<std::string_view> expected = {"/assets/index-abc123.css", "/assets/index-abc123.js",
                                                    "/assets/index-abc123.js.map", "/foreign.html", "/index.html"};
    EXPECT_EQ(keys, expected);
    for (const EmbeddedAsset& asset : table.assets) {
        const auto bytes = decompress_asset(asset);
        ASSERT_TRUE(bytes.has_value()) << asset.key;
        EXPECT_EQ(*bytes, testing::read_text(fixture_file(asset.key))) << asset.key;
        EXPECT_NE(asset.compressed.size(), 0u);
    }
    EXPECT_TRUE(table.script_hash.starts_with("'sha256-") && table.script_hash.ends_with("='"));
    // A 32-byte digest is 44 base64 characters, ceil(32/3)*4 = 44 with one '=' of padding. The
    // expected length is that plus the quoted "'sha256-'" prefix and closing quote.
    EXPECT_EQ(table.script_hash.size(), std::string_view("'sha256-'").size() + 44);
}

TEST(EmbeddedAssets, AnswerRequestsWithTheAssetOrThePageDocument) {
    const EmbeddedAssetTable& table = embedded_page_assets;
    struct Case {
        std::string_view path;
        std::string_view key;
        std::string_view content_type;
    };
    // A path with no exact asset gets /index.html, including "/" and deep routes. Matching is
    // case-sensitive, so INDEX-abc123.js falls back too. Source maps are typed application/json.
    const Case cases[] = {
        {"/index.html", "/index.html", "text/html; charset=utf-8"},
        {"/", "/index.html", "text/html; charset=utf-8"},
        {"/projects/42", "/index.html", "text/html; charset=utf-8"},
        {"/assets/index-abc123.js", "/assets/index-abc123.js", "text/javascript; charset=utf-8"},
        {"/assets/index-abc123.css", "/assets/index-abc123.css", "text/css; charset=utf-8"},
        {"/assets/index-abc123.js.map", "/assets/index-abc123.js.map", "application/json"},
        {"/assets/INDEX-abc123.js", "/index.html", "text/html; charset=utf-8"},
    };
    for (const Case& c : cases) {
        const EmbeddedAsset* asset = asset_for_request(table, c.path);
        ASSERT_NE(asset, nullptr) << c.path;
        EXPECT_EQ(asset->key, c.key) << c.path;
        EXPECT_EQ(asset->content_type, c.content_type) << c.path;
    }
    // find_asset has no fallback: an unknown key gives nullptr.
    EXPECT_EQ(find_asset(table, "/no-such"), nullptr);
}

TEST(EmbeddedAssets, RefuseDataThatDoesNotDecompressToItsSize) {
    const EmbeddedAsset& stored = *find_asset(embedded_page_assets, "/index.html");
    EmbeddedAsset wrong_size = stored;
    // The compressed bytes are intact, yet a size one too large must still fail; halving the
    // compressed span must fail as well.
    wrong_size.size += 1;
    EXPECT_FALSE(decompress_asset(wrong_size).has_value());
    EmbeddedAsset truncated = stored;
    truncated.compressed = stored.compressed.first(stored.compressed.size() / 2);
    EXPECT_FALSE(decompress_asset(truncated).has_value());
}

}  // namespace
}  // namespace folioxen::host
