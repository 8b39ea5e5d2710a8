#pragma once

// The JSON description of the delivery area's own input record. Only the
// command table reads this payload; keeping it out of payloads.h spares the
// other command files, which include that header, the delivery package
// header.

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
