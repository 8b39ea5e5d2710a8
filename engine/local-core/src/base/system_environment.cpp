#include "base/environment.h"

namespace folioxen {

namespace {

// The environment of the programs: the system clock; no step ever fails.
class SystemEnvironment final : public Environment {
public:
    std::string utc_now() override { return system_utc_now(); }
    void before_artifact_write_lock(const std::filesystem::path&) override {}
    Result<void> after_artifact_snapshot(const std::filesystem::path&) override { return {}; }
    void after_next_task_chosen(std::string_view) override {}
};

}  // namespace

Environment& environment() {
    static SystemEnvironment system;
    return system;
}

}  // namespace folioxen
