/*
 * Checks is_app_address against a table of addresses: only the app's own scheme and host, in lower
 * case and with no port, passes, with any path, query or fragment after it.
 */
#include <gtest/gtest.h>

#include "platform/webview_window.h"

namespace folioxen::host {
namespace {

TEST(IsAppAddress, AcceptsOnlyTheAppOrigin) {
    struct Case {
        std::string_view uri;
        bool accepted;
    };
    const Case cases[] = {
        {"folioxen://localhost/index.html", true},
        {"folioxen://localhost/assets/index-abc.js?x=1#y", true},
        {"folioxen://localhost", true},
        {"folioxen://localhost.evil/index.html", false},
        {"folioxen://localhost:8080/index.html", false},
        {"folioxen://other/index.html", false},
        {"FOLIOXEN://localhost/index.html", false},
        {"http://localhost/index.html", false},
        {"file:///etc/passwd", false},
        {"about:blank", false},
        {"", false},
    };
    // Streaming the address into each expectation names the failing case in the report.
    for (const Case& c : cases) EXPECT_EQ(is_app_address(c.uri), c.accepted) << c.uri;
}

}  // namespace
}  // namespace folioxen::host
