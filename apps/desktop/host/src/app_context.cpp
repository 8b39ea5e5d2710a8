#include "app_context.h"

namespace folioxen::host {

ApplicationContext build_application_context() {
    ApplicationContext context;
    // Every pixel of the icon is the brand green 24 4C 3A, fully opaque.
    constexpr std::uint8_t icon_pixel[4] = {0x24, 0x4C, 0x3A, 0xFF};
    context.icon_rgba.reserve(static_cast<std::size_t>(context.icon_size * context.icon_size * 4));
    for (int pixel = 0; pixel < context.icon_size * context.icon_size; ++pixel) {
        context.icon_rgba.insert(context.icon_rgba.end(), std::begin(icon_pixel), std::end(icon_pixel));
    }
    context.assets = &embedded_page_assets;
    return context;
}

}  // namespace folioxen::host
