// The Environment of test programs (the engine's tests and benchmarks), linked
// in place of the system's: a clock tests can pin, a versioned write they can
// hold before its lock or make fail, and the local runner's choice they can
// look at.

#include <mutex>
#include <optional>
#include <string>

#include "base/environment.h"
#include "support/artifact_write_lock.h"
#include "support/runner_choice.h"
#include "support/test_clock.h"
#include "support/versioned_write_failure.h"

namespace folioxen {

namespace {

class TestEnvironment final : public Environment {
public:
    std::string utc_now() override {
        {
            const std::lock_guard lock(mutex_);
            if (pinned_time_) return *pinned_time_;
        }
        return system_utc_now();
    }

    // The observer runs outside the lock: it may wait for another writer.
    void before_artifact_write_lock(const std::filesystem::path& current_file) override {
        testing::ArtifactWriteLockObserver observer;
        {
            const std::lock_guard lock(mutex_);
            observer = artifact_write_lock_observer_;
        }
        if (observer) observer(current_file);
    }

    Result<void> after_artifact_snapshot(const std::filesystem::path&) override {
        const std::lock_guard lock(mutex_);
        if (snapshot_failure_) return fail(*snapshot_failure_);
        return {};
    }

    // The observer runs outside the lock: it may read the clock.
    void after_next_task_chosen(std::string_view task_id) override {
        testing::RunnerChoiceObserver observer;
        {
            const std::lock_guard lock(mutex_);
            observer = runner_choice_observer_;
        }
        if (observer) observer(task_id);
    }

    void pin_time(std::optional<std::string> time) {
        const std::lock_guard lock(mutex_);
        pinned_time_ = std::move(time);
    }

    void set_artifact_write_lock_observer(testing::ArtifactWriteLockObserver observer) {
        const std::lock_guard lock(mutex_);
        artifact_write_lock_observer_ = std::move(observer);
    }

    void set_snapshot_failure(std::optional<LocalCoreError> error) {
        const std::lock_guard lock(mutex_);
        snapshot_failure_ = std::move(error);
    }

    void set_runner_choice_observer(testing::RunnerChoiceObserver observer) {
        const std::lock_guard lock(mutex_);
        runner_choice_observer_ = std::move(observer);
    }

private:
    std::mutex mutex_;
    std::optional<std::string> pinned_time_;
    testing::ArtifactWriteLockObserver artifact_write_lock_observer_;
    std::optional<LocalCoreError> snapshot_failure_;
    testing::RunnerChoiceObserver runner_choice_observer_;
};

TestEnvironment& test_environment() {
    static TestEnvironment instance;
    return instance;
}

}  // namespace

Environment& environment() { return test_environment(); }

namespace testing {

void set_test_clock(std::optional<std::string> fixed_time) { test_environment().pin_time(std::move(fixed_time)); }

void set_artifact_write_lock_observer(ArtifactWriteLockObserver observer) {
    test_environment().set_artifact_write_lock_observer(std::move(observer));
}

void set_versioned_write_failure(std::optional<LocalCoreError> error) {
    test_environment().set_snapshot_failure(std::move(error));
}

void set_runner_choice_observer(RunnerChoiceObserver observer) {
    test_environment().set_runner_choice_observer(std::move(observer));
}

}  // namespace testing

}  // namespace folioxen
