#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/zip.h"

namespace folioxen::testing {

// Sets general-purpose flag bit 0 ("encrypted") on every local and central
// header of an archive written by render_zip_from_owned, without changing
// the data: a reader must refuse the entries rather than inflate them.
inline void mark_entries_encrypted(std::string& archive) {
    constexpr std::string_view local_signature("PK\x03\x04", 4);
    constexpr std::string_view central_signature("PK\x01\x02", 4);
    for (std::size_t at = archive.find(local_signature); at != std::string::npos;
         at = archive.find(local_signature, at + 4)) {
        archive[at + 6] = static_cast<char>(archive[at + 6] | 1);
    }
    for (std::size_t at = archive.find(central_signature); at != std::string::npos;
         at = archive.find(central_signature, at + 4)) {
        archive[at + 8] = static_cast<char>(archive[at + 8] | 1);
    }
}

// A Word document whose main part holds `body` inside w:document/w:body, with
// the namespaces a word processor declares.
inline std::string docx_with_body(std::string_view body) {
    std::string xml =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
        R"( xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006")"
        R"( xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape")"
        R"( xmlns:v="urn:schemas-microsoft-com:vml"><w:body>)";
    xml.append(body);
    xml.append("</w:body></w:document>");
    auto archive = render_zip_from_owned("test.docx", {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", xml}});
    EXPECT_TRUE(archive.has_value());
    return archive ? *archive : std::string();
}

}  // namespace folioxen::testing
