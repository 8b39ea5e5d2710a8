/*
 * Maps each workflow stage and agent role to its canonical text through two fixed tables whose
 * positions are the enumerators' ordinals. to_string reads a table entry directly, and parsing
 * scans the same table with find_text and casts the matching position back to the enumeration. The
 * two directions stay inverse only while each table's order follows its enumeration's declaration
 * order.
 */
#include "workflow_engine/vocabulary.h"

#include <array>
#include <cstddef>

namespace folioxen {

namespace {

// Indexed by the enumerations' ordinals.
constexpr std::array<std::string_view, workflow_stage_count> STAGE_TEXTS = {
    "project_plan", "book_outline", "chapter_plan", "source",   "fact_check", "draft",    "review_pack",
    "review",       "adoption",     "revision",     "editorial", "finalize",  "assemble", "word_delivery",
};

// Same ordinal rule as the stage table: plan_agent is at 0 and review_agent at 3.
constexpr std::array<std::string_view, agent_role_count> ROLE_TEXTS = {
    "plan_agent",
    "source_agent",
    "write_agent",
    "review_agent",
};

// The ordinal of the text equal to `text`, comparing only texts of its length
// (string_view equality checks the size before any byte).
template <std::size_t Count>
constexpr std::ptrdiff_t find_text(const std::array<std::string_view, Count>& texts, std::string_view text) {
    // A linear scan over at most fourteen entries; the texts are distinct, so at most one can
    // match.
    for (std::size_t index = 0; index < Count; ++index) {
        if (texts[index].size() == text.size() && texts[index] == text) return static_cast<std::ptrdiff_t>(index);
    }
    // -1 means no match, and the parsers test index < 0 before casting.
    return -1;
}

}  // namespace

std::string_view to_string(WorkflowStage stage) {
    return STAGE_TEXTS[static_cast<std::size_t>(stage)];
}

std::string_view to_string(AgentRole role) {
    return ROLE_TEXTS[static_cast<std::size_t>(role)];
}

std::string ParseWorkflowValueError::message() const {
    std::string text = "invalid ";
    text.append(kind).append(": ").append(value);
    return text;
}

std::expected<WorkflowStage, ParseWorkflowValueError> parse_workflow_stage(std::string_view text) {
    const std::ptrdiff_t index = find_text(STAGE_TEXTS, text);
    // For example "Draft" matches nothing because comparison is case-sensitive, and the error
    // message is "invalid workflow stage: Draft".
    if (index < 0) return std::unexpected(ParseWorkflowValueError{"workflow stage", std::string(text)});
    return static_cast<WorkflowStage>(index);
}

std::expected<AgentRole, ParseWorkflowValueError> parse_agent_role(std::string_view text) {
    const std::ptrdiff_t index = find_text(ROLE_TEXTS, text);
    if (index < 0) return std::unexpected(ParseWorkflowValueError{"agent role", std::string(text)});
    return static_cast<AgentRole>(index);
}

}  // namespace folioxen
