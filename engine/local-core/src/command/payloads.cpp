/*
 * Gives each SourceSendPolicy its JSON text; a value that matches no case falls back to
 * local_only.
 */
#include "command/payloads.h"

namespace folioxen {

std::string_view to_string(SourceSendPolicy policy) {
    switch (policy) {
    case SourceSendPolicy::AllowSend: return "allow_send";
    case SourceSendPolicy::DenySend: return "deny_send";
    case SourceSendPolicy::LocalOnly: return "local_only";
    }
    return "local_only";
}

}  // namespace folioxen
