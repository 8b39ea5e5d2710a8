#pragma once

// JSON descriptions of the delivery area's own input records. Kept apart from
// payloads.h so that the areas including that header do not see delivery.

#include <string_view>
#include <tuple>

#include "base/json_record.h"
#include "delivery/package.h"

namespace folioxen {

template <>
struct RecordSchema<CreateDeliveryPackageRequest> {
    static constexpr std::string_view name = "CreateDeliveryPackageRequest";
    static constexpr auto keys = std::tuple{
        required_key("chapterIds", &CreateDeliveryPackageRequest::chapter_ids),
        optional_key("packageName", &CreateDeliveryPackageRequest::package_name),
    };
};

}  // namespace folioxen
