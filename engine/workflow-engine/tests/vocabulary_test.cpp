/*
 * Checks both directions of the vocabulary against expected texts spelled out here, apart from the
 * engine's tables, so a renamed or reordered table entry fails. It also checks that rejected texts
 * come back unchanged under the right kind, and that the error keeps its own copy of the input.
 */
#include "workflow_engine/vocabulary.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace folioxen {
namespace {

TEST(WorkflowVocabularyTest, EveryStageTextRoundTripsInDeclarationOrder) {
    constexpr std::string_view texts[] = {"project_plan", "book_outline", "chapter_plan", "source",   "fact_check",
                                          "draft",        "review_pack",  "review",       "adoption", "revision",
                                          "editorial",    "finalize",     "assemble",     "word_delivery"};
    for (int ordinal = 0; ordinal < workflow_stage_count; ++ordinal) {
        const auto stage = static_cast<WorkflowStage>(ordinal);
        EXPECT_EQ(to_string(stage), texts[ordinal]);
        auto parsed = parse_workflow_stage(texts[ordinal]);
        // ASSERT ends the test at the first failed parse, so the dereference below never reads an
        // empty expected.
        ASSERT_TRUE(parsed.has_value()) << texts[ordinal];
        EXPECT_EQ(*parsed, stage);
    }
}

TEST(WorkflowVocabularyTest, EveryRoleTextRoundTripsInDeclarationOrder) {
    constexpr std::string_view texts[] = {"plan_agent", "source_agent", "write_agent", "review_agent"};
    for (int ordinal = 0; ordinal < agent_role_count; ++ordinal) {
        const auto role = static_cast<AgentRole>(ordinal);
        EXPECT_EQ(to_string(role), texts[ordinal]);
        auto parsed = parse_agent_role(texts[ordinal]);
        ASSERT_TRUE(parsed.has_value()) << texts[ordinal];
        EXPECT_EQ(*parsed, role);
    }
}

TEST(WorkflowVocabularyTest, RejectedStageTextsAreReportedUnchanged) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // Each case misses an exact match in one way: empty, wrong case, a leading or trailing space,
    // a numeric ordinal, a prefix, or a role text. The messages show nothing is trimmed or quoted,
    // so " draft" gives two spaces after the colon.
    const Case cases[] = {
        {"", "invalid workflow stage: "},
        {"Draft", "invalid workflow stage: Draft"},
        {" draft", "invalid workflow stage:  draft"},
        {"draft ", "invalid workflow stage: draft "},
        {"5", "invalid workflow stage: 5"},
        {"draf", "invalid workflow stage: draf"},
        {"write_agent", "invalid workflow stage: write_agent"},
    };
    for (const Case& item : cases) {
        auto parsed = parse_workflow_stage(item.text);
        ASSERT_FALSE(parsed.has_value()) << item.text;
        EXPECT_EQ(parsed.error().kind, "workflow stage");
        EXPECT_EQ(parsed.error().value, item.text);
        EXPECT_EQ(parsed.error().message(), item.message);
    }
}

TEST(WorkflowVocabularyTest, RejectedRoleTextsNameTheRoleKind) {
    // "review" is a stage text, so this shows the two vocabularies are kept apart. "write_agent\n"
    // shows a trailing newline is not stripped.
    for (std::string_view text : {"review", "", "Write_agent", "write_agent\n", "2"}) {
        auto parsed = parse_agent_role(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error().kind, "agent role");
        EXPECT_EQ(parsed.error().message(), "invalid agent role: " + std::string(text));
    }
}

TEST(WorkflowVocabularyTest, ErrorOwnsItsCopyOfTheInput) {
    ParseWorkflowValueError error;
    {
        std::string input = "Fact_Check";
        error = parse_workflow_stage(input).error();
        // The input is overwritten and then destroyed before the message is read, so a pass shows
        // value holds its own bytes rather than a view into the input.
        input.assign("overwritten");
    }
    EXPECT_EQ(error.message(), "invalid workflow stage: Fact_Check");
}

}  // namespace
}  // namespace folioxen
