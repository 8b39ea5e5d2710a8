#pragma once

// What a record or a written document promises to leave out: each flag is
// always `false`, and the page and the readers of packages check it. One
// declaration per flag, reused by every record schema (base/json_record.h)
// and document that carries it.

#include <tuple>

#include "base/json_record.h"

namespace folioxen {

inline constexpr auto NO_FULL_MANUSCRIPT = constant_field("containsFullManuscript", false);
inline constexpr auto NO_FULL_MANUSCRIPT_OUTSIDE_DELIVERY_FILES =
    constant_field("containsFullManuscriptOutsideDeliveryFiles", false);
inline constexpr auto NO_FULL_SOURCES = constant_field("containsFullSources", false);
inline constexpr auto NO_FULL_SOURCE_TEXT = constant_field("containsFullSourceText", false);
inline constexpr auto NO_PROVIDER_CREDENTIALS = constant_field("containsProviderCredentials", false);
inline constexpr auto NO_PAYMENT_DATA = constant_field("containsPaymentData", false);
inline constexpr auto NO_RECHARGE_OR_PAYMENT_DATA = constant_field("containsRechargeOrPaymentData", false);
inline constexpr auto NO_BILLING_LEDGER = constant_field("containsBillingLedger", false);
inline constexpr auto NO_FORMAL_LEDGER = constant_field("containsFormalLedger", false);
inline constexpr auto NO_RAW_PAYLOAD = constant_field("containsRawPayload", false);
inline constexpr auto NO_RUNTIME_LOGS = constant_field("containsRuntimeLogs", false);
inline constexpr auto NO_TEMP_FILES = constant_field("containsTempFiles", false);

// The pair every task and progress workspace carries.
inline constexpr std::tuple NO_MANUSCRIPT_OR_CREDENTIALS{NO_FULL_MANUSCRIPT, NO_PROVIDER_CREDENTIALS};

}  // namespace folioxen
