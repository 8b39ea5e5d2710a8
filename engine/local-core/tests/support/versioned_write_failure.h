#pragma once

#include <optional>

#include "base/error.h"

// The test build's fault in the versioned write: the Environment of test
// programs fails the write right after its snapshot is written, before the
// current file and the rows, while a failure is set.
namespace folioxen::testing {

// While set, every versioned write fails with `error` after its snapshot;
// std::nullopt lets writes run through again.
void set_versioned_write_failure(std::optional<LocalCoreError> error);

// Sets the failure for one scope and clears it afterwards.
class ScopedVersionedWriteFailure {
public:
    explicit ScopedVersionedWriteFailure(LocalCoreError error) { set_versioned_write_failure(std::move(error)); }
    ScopedVersionedWriteFailure(const ScopedVersionedWriteFailure&) = delete;
    ScopedVersionedWriteFailure& operator=(const ScopedVersionedWriteFailure&) = delete;
    ~ScopedVersionedWriteFailure() { set_versioned_write_failure(std::nullopt); }
};

}  // namespace folioxen::testing
