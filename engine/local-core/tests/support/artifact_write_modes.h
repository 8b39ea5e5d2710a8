#pragma once

#include "manuscript/artifact_write.h"

// The injected failure modes of the versioned write. Declared only here, under
// tests/, so no engine caller and no command can select them. Both fail right
// after the snapshot is written, before the current file and the rows.
namespace folioxen::testing {

inline constexpr ArtifactWriteMode CRASH_BEFORE_ARTIFACT_COMMIT{1};
inline constexpr ArtifactWriteMode ARTIFACT_REPLACE_FAILURE{2};

}  // namespace folioxen::testing
