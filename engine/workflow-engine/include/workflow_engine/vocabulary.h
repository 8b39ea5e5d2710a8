#pragma once

// The stages of the book workflow and the four agent roles. The engine stores
// and passes both around as their canonical texts; it parses them only where
// it rebuilds a task from its stored row.

#include <expected>
#include <string>
#include <string_view>

namespace folioxen {

// In declaration order; nothing stores the ordinal.
enum class WorkflowStage {
    ProjectPlan,
    BookOutline,
    ChapterPlan,
    Source,
    FactCheck,
    Draft,
    ReviewPack,
    Review,
    Adoption,
    Revision,
    Editorial,
    Finalize,
    Assemble,
    WordDelivery,
};

enum class AgentRole {
    PlanAgent,
    SourceAgent,
    WriteAgent,
    ReviewAgent,
};

inline constexpr int workflow_stage_count = 14;
inline constexpr int agent_role_count = 4;

// The canonical text ("project_plan", "write_agent"): lowercase ASCII words
// joined by `_`. Parsing and these texts are inverse to each other.
std::string_view to_string(WorkflowStage stage);
std::string_view to_string(AgentRole role);

// A rejected text. `kind` is "workflow stage" or "agent role"; `value` is an
// owned copy of the input, byte for byte (possibly empty).
struct ParseWorkflowValueError {
    std::string_view kind;
    std::string value;

    // "invalid {kind}: {value}", nothing added or escaped.
    std::string message() const;
};

// Exact whole-text matches: no trimming, no case folding, no aliases, no
// numeric forms. A successful parse allocates nothing.
std::expected<WorkflowStage, ParseWorkflowValueError> parse_workflow_stage(std::string_view text);
std::expected<AgentRole, ParseWorkflowValueError> parse_agent_role(std::string_view text);

}  // namespace folioxen
