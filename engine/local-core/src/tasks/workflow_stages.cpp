#include "tasks/workflow_stages.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>

#include "base/json_record.h"

namespace folioxen {

namespace {

constexpr std::array WORKBENCH_STAGES = {
    WorkbenchStageDefinition{"project_planning", "项目规划", "project_plan", "plan_agent"},
    WorkbenchStageDefinition{"book_planning", "全书规划", "book_outline", "plan_agent"},
    WorkbenchStageDefinition{"chapter_planning", "章节规划", "chapter_plan", "plan_agent"},
    WorkbenchStageDefinition{"source_preparation", "来源准备", "source", "source_agent"},
    WorkbenchStageDefinition{"draft_writing", "初稿写作", "draft", "write_agent"},
    WorkbenchStageDefinition{"review_packaging", "送审整理", "review_pack", "plan_agent"},
    WorkbenchStageDefinition{"independent_review", "独立审稿", "review", "review_agent"},
    WorkbenchStageDefinition{"adoption_decision", "意见采纳", "adoption", "plan_agent"},
    WorkbenchStageDefinition{"second_revision", "二次修订", "revision", "write_agent"},
    WorkbenchStageDefinition{"editorial_review", "三修审校", "editorial", "plan_agent"},
    WorkbenchStageDefinition{"chapter_finalization", "章节定稿", "finalize", "plan_agent"},
    WorkbenchStageDefinition{"assembly_delivery", "全书合稿与交付", "assemble", "plan_agent"},
};

struct EventStatus {
    std::string_view event_type;
    std::string_view status;
};

constexpr std::array STAGE_STATUS_BY_EVENT = {
    EventStatus{"task.created", "queued"},
    EventStatus{"task.queued", "queued"},
    EventStatus{"task.resumed", "queued"},
    EventStatus{"task.recovered", "queued"},
    EventStatus{"task.retry_created", "queued"},
    EventStatus{"agent.started", "running"},
    EventStatus{"source.read", "running"},
    EventStatus{"artifact.committed", "running"},
    EventStatus{"task.paused", "awaiting_user"},
    EventStatus{"task.awaiting_user", "awaiting_user"},
    EventStatus{"gate.failed", "blocked"},
    EventStatus{"task.failed", "failed"},
    EventStatus{"task.cancelled", "failed"},
    EventStatus{"gate.passed", "completed"},
    EventStatus{"task.completed", "completed"},
    EventStatus{"task.stale", "stale"},
    EventStatus{"artifact.stale", "stale"},
};

bool is_sticky_stage_status(std::string_view status) {
    return status == "stale" || status == "blocked" || status == "failed";
}

// The stage key an event of this stage counts for: its own, except that
// fact checking counts for source preparation.
std::string_view counted_stage_key(std::string_view stage) {
    return stage == "fact_check" ? std::string_view("source") : stage;
}

std::int64_t stage_artifact_count(std::span<const ArtifactRecord> artifacts, std::string_view stage_key) {
    return std::ranges::count_if(artifacts, [stage_key](const ArtifactRecord& artifact) {
        return artifact.artifact_type.find(stage_key) != std::string::npos;
    });
}

WorkflowStageRecord stage_record(const WorkbenchStageDefinition& stage, std::span<const ArtifactRecord> artifacts) {
    return WorkflowStageRecord{
        .stage_id = std::string(stage.stage_id),
        .display_name = std::string(stage.display_name),
        .status = "not_started",
        .owner_agent = std::string(stage.owner_agent),
        .artifact_count = stage_artifact_count(artifacts, stage.stage_key),
        .issue_count = 0,
        .stale = false,
    };
}

// One event's step of the fold over the stages in `stages` order; `Event` is a
// record or a row view, which name their fields alike. Every stage the event
// counts for takes it (the stage keys differ, so at most one does).
template <typename Event>
void fold_stage_event(std::span<const WorkbenchStageDefinition> stages, std::span<WorkflowStageRecord> records,
                      const Event& event) {
    if (!event.stage) return;
    const std::string_view stage_key = counted_stage_key(*event.stage);
    for (std::size_t index = 0; index < stages.size(); ++index) {
        if (stages[index].stage_key != stage_key) continue;
        WorkflowStageRecord& record = records[index];
        record.status = stage_status_for_event(event.event_type, record.status);
        if (event.event_type == "artifact.stale") record.stale = true;
        add_positive_delta(record.issue_count, event.issue_delta);
    }
}

std::vector<WorkflowStageRecord> unstarted_stage_records(std::span<const WorkbenchStageDefinition> stages,
                                                         std::span<const ArtifactRecord> artifacts) {
    std::vector<WorkflowStageRecord> records;
    records.reserve(stages.size());
    for (const WorkbenchStageDefinition& stage : stages) records.push_back(stage_record(stage, artifacts));
    return records;
}

// Applies what a later part of the stream did to the stages before it, the
// part folded from an empty status (not sticky, and kept by every type
// outside the table). Folding from any status that is not sticky walks the
// same statuses once the first event in the table comes, so the part's
// status wins unless it stayed empty or the stage already holds a sticky
// one. Stale flags join, issue counts add up (saturating, as the fold adds).
void merge_stage_records(std::span<WorkflowStageRecord> records, std::span<const WorkflowStageRecord> later) {
    for (std::size_t index = 0; index < records.size(); ++index) {
        WorkflowStageRecord& record = records[index];
        const WorkflowStageRecord& part = later[index];
        if (!part.status.empty() && !is_sticky_stage_status(record.status)) record.status = part.status;
        record.stale = record.stale || part.stale;
        add_positive_delta(record.issue_count, part.issue_count);
    }
}

}  // namespace

std::span<const WorkbenchStageDefinition> workbench_stage_definitions() {
    return WORKBENCH_STAGES;
}

template <>
struct RecordSchema<WorkflowStageRecord> {
    using Record = WorkflowStageRecord;
    static constexpr auto keys = std::tuple{
        field("stageId", &Record::stage_id),
        field("displayName", &Record::display_name),
        field("status", &Record::status),
        field("ownerAgent", &Record::owner_agent),
        field("artifactCount", &Record::artifact_count),
        field("issueCount", &Record::issue_count),
        field("stale", &Record::stale),
    };
};

void to_json(Json& json, const WorkflowStageRecord& record) {
    write_json_record(json, record);
}

std::string_view stage_status_for_event(std::string_view event_type, std::string_view current_status) {
    if (is_sticky_stage_status(current_status)) return current_status;
    const auto found = std::ranges::find(STAGE_STATUS_BY_EVENT, event_type, &EventStatus::event_type);
    return found == STAGE_STATUS_BY_EVENT.end() ? current_status : found->status;
}

std::vector<WorkflowStageRecord> build_workflow_stage_records(std::span<const WorkbenchStageDefinition> stages,
                                                              std::span<const WorkbenchAgentEvent> events,
                                                              std::span<const ArtifactRecord> artifacts) {
    std::vector<WorkflowStageRecord> records = unstarted_stage_records(stages, artifacts);
    for (const WorkbenchAgentEvent& event : events) fold_stage_event(stages, records, event);
    return records;
}

Result<std::vector<WorkflowStageRecord>> fold_workflow_stages(Connection& connection,
                                                              const std::filesystem::path& database_path,
                                                              std::string_view project_id,
                                                              const EventStreamPartitioning& partitioning) {
    std::vector<WorkflowStageRecord> untouched = unstarted_stage_records(WORKBENCH_STAGES, {});
    for (WorkflowStageRecord& record : untouched) record.status.clear();
    std::vector<std::vector<WorkflowStageRecord>> parts;
    TRY(visit_workbench_events_in_parts(
        connection, database_path, project_id, [&](std::size_t count) { parts.assign(count, untouched); },
        [&parts](std::size_t part, const WorkbenchEventView& event) {
            fold_stage_event(WORKBENCH_STAGES, parts[part], event);
        },
        partitioning));
    std::vector<WorkflowStageRecord> records = unstarted_stage_records(WORKBENCH_STAGES, {});
    for (const std::vector<WorkflowStageRecord>& part : parts) merge_stage_records(records, part);
    return records;
}

Result<std::vector<WorkflowStageRecord>> get_workflow_stages(const OpenedProject& project) {
    // The stream is folded over row views (checked as the event list checks
    // them) while the artifacts are read on a thread of their own, and its
    // failure is reported before theirs, as when the stream was read first.
    // Neither read sees the other's snapshot, as they never did one after
    // the other.
    std::optional<Result<std::vector<ArtifactRecord>>> artifacts;
    std::exception_ptr artifacts_thrown;
    Result<std::vector<WorkflowStageRecord>> records = std::vector<WorkflowStageRecord>{};
    {
        std::jthread reader;
        try {
            reader = std::jthread([&] {
                try {
                    artifacts.emplace(list_artifacts(project));
                } catch (...) {
                    artifacts_thrown = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            // No thread: the artifacts are read after the fold.
        }
        Connection connection = TRY(open_connection(project.db_path));
        records = fold_workflow_stages(connection, project.db_path, project.project_id());
    }  // the reader has ended here
    if (!records) return records;
    if (artifacts_thrown) std::rethrow_exception(artifacts_thrown);
    if (!artifacts) artifacts.emplace(list_artifacts(project));
    const std::vector<ArtifactRecord> read_artifacts = TRY(std::move(*artifacts));
    for (std::size_t index = 0; index < WORKBENCH_STAGES.size(); ++index) {
        (*records)[index].artifact_count = stage_artifact_count(read_artifacts, WORKBENCH_STAGES[index].stage_key);
    }
    return records;
}

}  // namespace folioxen
