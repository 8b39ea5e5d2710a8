#pragma once

// A delivery package: a folder exports/{id}/ holding manuscript.md,
// manuscript.docx, verification-report.json, manifest.json and one ZIP of
// those four, recorded in the database once every file is written.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "delivery/manuscript_render.h"
#include "delivery/package_records.h"
#include "delivery/readiness.h"
#include "store/project.h"

namespace folioxen {

struct CreateDeliveryPackageRequest {
    std::vector<std::string> chapter_ids;      // empty: every chapter
    std::optional<std::string> package_name;  // filtered into the ZIP's name
};

// The chapter's heading outline: the chapter title first, then each heading
// the manuscripts keep, with its Markdown level and Word style.
Json delivery_heading_outline(const DeliveryChapterContent& content);

// One manifest entry per delivered chapter, in delivery order.
Json delivery_manifest_chapters(const std::vector<DeliveryChapterContent>& contents);

// The validation block: six checks, the readiness issues and their count.
Json delivery_validation_summary(const DeliveryReadinessRecord& readiness,
                                 const std::vector<DeliveryChapterContent>& contents);

// {bytes, kind, path, sha256} of one written file.
Json delivery_file_report_entry(std::string_view kind, std::string_view path, std::string_view contents);

// Refuses a selection that is not ready (InvalidDeliveryRequest naming the
// readiness codes), then writes the package's files one after another and
// its rows last. A failure part-way leaves the files already written and no
// row.
Result<DeliveryPackageRecord> create_delivery_package(const OpenedProject& project,
                                                      const CreateDeliveryPackageRequest& request);

}  // namespace folioxen
