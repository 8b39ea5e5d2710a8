#pragma once

// The application context: the static configuration the program is built
// with, turned into one value at start-up and then only read.

#include <cstdint>
#include <string_view>
#include <vector>

#include "embedded_assets.h"

namespace folioxen::host {

struct WindowConfig {
    std::string_view label = "main";
    std::string_view title = "Folioxen Studio";
    int width = 1280;  // logical pixels
    int height = 820;
    int minimum_width = 760;
    int minimum_height = 640;  // no maximum size
    bool resizable = true;
    std::string_view page_document = "index.html";
};

struct ApplicationContext {
    std::string_view product_name = "Folioxen Studio";
    std::string_view version = "0.1.0";
    // Reverse-domain identifier; also the window system's class name.
    std::string_view identifier = "io.folioxen.studio";
    WindowConfig window;
    // The default window icon: 8-bit RGBA rows, top to bottom.
    int icon_size = 64;
    std::vector<std::uint8_t> icon_rgba;
    const EmbeddedAssetTable* assets = nullptr;
};

// The scheme the page is served on; the page's address is
// "folioxen://localhost/index.html".
inline constexpr std::string_view app_scheme = "folioxen";
inline constexpr std::string_view app_origin = "folioxen://localhost";

// Development builds (FOLIOXEN_DEVELOPMENT_SERVER=ON) show the page from the
// page workspace's development server instead; release builds never reach it.
#ifdef FOLIOXEN_DEVELOPMENT_SERVER
inline constexpr std::string_view development_server_origin = "http://127.0.0.1:5173";
#endif

// Straight-line construction of constant values; runs once, on the start-up
// thread with the 8 MiB stack.
ApplicationContext build_application_context();

}  // namespace folioxen::host
