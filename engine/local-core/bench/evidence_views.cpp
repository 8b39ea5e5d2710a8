// Project search and the source coverage workspace on a large project:
// 500 sources holding 100 000 paragraphs, 300 artifact files of 5 000 words,
// 1 000 claims bound to paragraphs and 2 000 events. Prints the p50 and p95
// wall time of search_project over 100 queries (rare and common words,
// two-character Chinese words, a word found nowhere) and the median time of
// the coverage workspace.
//
//   bench_evidence_views [parent folder]
//
// FOLIOXEN_BENCH_KEEP=1 leaves the project in place afterwards.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "evidence/project_search.h"
#include "evidence/source_coverage.h"
#include "store/db.h"
#include "store/project.h"
#include "bench_support.h"

namespace {

using namespace folioxen;
using bench::must;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int SOURCE_COUNT = 500;
// Each of the 500 sources gets 200 paragraphs, which makes the 100 000 chunks that the search runs
// over.
constexpr int PARAGRAPHS_PER_SOURCE = 200;
constexpr int ARTIFACT_COUNT = 300;
constexpr int WORDS_PER_ARTIFACT = 5000;
constexpr int CLAIM_COUNT = 1000;
constexpr int EVENT_COUNT = 2000;
constexpr int QUERY_COUNT = 100;

// A vocabulary of common English-like words, Chinese two-character words and
// numbered rare words that each occur in only a few texts.
class Words {
public:
    // Builds 2 000 distinct common words by writing index + 16 in base 16, one syllable per digit,
    // least significant digit first. Index 0 gives 16, so "ka" then "to", which is "kato". Index 1
    // gives 17, so "toto". Index 1999 gives 2015, which has three digits. Every word therefore has
    // two or three syllables, and neighbouring ranks start with different syllables.
    Words() {
        // Words built from syllables, so that first letters vary as in prose.
        constexpr std::array<std::string_view, 16> syllables = {"ka", "to", "ri", "mo", "sen", "lu", "pa", "de",
                                                                "vi", "nor", "ha", "el", "bu", "qui", "ost", "ga"};
        for (int index = 0; index < 2000; ++index) {
            std::string word;
            for (int rest = index + 16; rest > 0; rest /= 16) word.append(syllables[rest % 16]);
            common_.push_back(std::move(word));
        }
        chinese_ = {"历史", "经济", "人口", "港口", "铁路", "工业", "农业", "城市", "学校", "医院",
                    "贸易", "税收", "河流", "山区", "文化", "宗教", "军队", "法律", "银行", "报纸"};
    }

    std::string paragraph(std::mt19937& random, int word_count) {
        std::string text;
        for (int index = 0; index < word_count; ++index) {
            if (index > 0) text.push_back(' ');
            text.append(word(random));
        }
        return text;
    }

    std::string word(std::mt19937& random) {
        const unsigned pick = random() % 100;
        // pick runs from 0 to 99. Values 0 to 9 give a Chinese word (10 %), 99 gives a rare word
        // (1 %), and the other 89 % fall through to the common words.
        if (pick < 10) return chinese_[random() % chinese_.size()];
        // About 30 000 rare words land in the 3 million paragraph words, spread over 5 000 names.
        // That is roughly six occurrences per name, so rare queries hit only a handful of chunks.
        if (pick == 99) return fmt::format("rare{}", random() % 5000);
        // Skewed towards the first words, like natural text.
        const double uniform = std::uniform_real_distribution<double>(0.0, 1.0)(random);
        // Cubing the uniform value packs picks near rank 0, and the result stays below 2 000
        // because the uniform value is below 1. For example, 0.5 gives rank 250. Ranks under 20
        // need a value below about 0.215, so about a fifth of common picks go there. Ranks 1 500
        // and above need a value above about 0.909.
        const std::size_t rank = static_cast<std::size_t>(std::pow(uniform, 3) * static_cast<double>(common_.size()));
        return common_[rank];
    }

    const std::vector<std::string>& chinese() const { return chinese_; }
    // There is no bounds check, so rank must be below 2 000. The query builder only asks for ranks
    // 0 to 19 or 1 500 to 1 999.
    const std::string& common(std::size_t rank) const { return common_[rank]; }

private:
    std::vector<std::string> common_;
    std::vector<std::string> chinese_;
};

// Inserts sources source-0000 to source-0499, each with chunks "<source id>-0000" to "-0199" of 30
// words. The ids match what load_artifacts and load_claims_and_events build from random numbers.
// Both statements are prepared once and rebound for every row.
void load_sources(Connection& connection, const std::string& project_id, Words& words, std::mt19937& random) {
    Statement source = must(connection.prepare(
                                "INSERT INTO local_sources (id, project_id, path, file_type, sha256, parse_status, "
                                "send_policy, created_at, updated_at) VALUES (?1, ?2, ?3, 'markdown', ?4, 'parsed', "
                                "'local_only', ?5, ?5)"),
                            "prepare");
    Statement chunk = must(connection.prepare("INSERT INTO source_chunks (id, source_id, ordinal, start_locator, "
                                              "text_hash, text_content) VALUES (?1, ?2, ?3, ?4, 'h', ?5)"),
                           "prepare");
    for (int source_index = 0; source_index < SOURCE_COUNT; ++source_index) {
        const std::string source_id = fmt::format("source-{:04}", source_index);
        must(source.bind({source_id, project_id, fmt::format("sources/{}.md", source_id), std::string(64, 'a'),
                          fmt::format("2026-01-01T00:{:02}:{:02}Z", source_index / 60 % 60, source_index % 60)}),
             "bind");
        must(source.run(), "insert source");
        for (int ordinal = 0; ordinal < PARAGRAPHS_PER_SOURCE; ++ordinal) {
            // The chunk id format here must stay in step with the ids that load_claims_and_events
            // builds for claim_sources. Otherwise the bindings would point at no paragraph.
            must(chunk.bind({fmt::format("{}-{:04}", source_id, ordinal), source_id, ordinal,
                             fmt::format("p{}", ordinal + 1), words.paragraph(random, 30)}),
                 "bind");
            must(chunk.run(), "insert chunk");
        }
    }
}

// Gives each artifact a row, a 5 000-word draft file under the project root and two dependencies
// on random sources. The first dependency of every tenth artifact (0, 10, …, 290) also gets a
// stale mark, which makes 30 marks.
void load_artifacts(const OpenedProject& project, Connection& connection, Words& words, std::mt19937& random) {
    Statement artifact = must(connection.prepare("INSERT INTO artifacts (id, project_id, artifact_type, path) "
                                                 "VALUES (?1, ?2, 'section_draft', ?3)"),
                              "prepare");
    // OR IGNORE lets the second pick land on the same source as the first without failing the
    // load.
    Statement dependency = must(connection.prepare("INSERT OR IGNORE INTO artifact_source_dependencies "
                                                   "(artifact_id, source_id, created_at) VALUES (?1, ?2, 'x')"),
                                "prepare");
    Statement mark = must(connection.prepare("INSERT INTO artifact_stale_marks (id, artifact_id, source_id, reason, "
                                             "created_at) VALUES (?1, ?2, ?3, 'source_changed', 'x')"),
                          "prepare");
    for (int index = 0; index < ARTIFACT_COUNT; ++index) {
        const std::string id = fmt::format("artifact-{:03}", index);
        const std::string path = fmt::format("chapters/{:03}/draft.md", index);
        must(artifact.bind({id, project.project_id(), path}), "bind");
        must(artifact.run(), "insert artifact");
        // The ofstream below does not create folders, so the chapter folder has to exist first.
        fs::create_directories((project.root / path).parent_path());
        std::ofstream(project.root / path, std::ios::binary) << words.paragraph(random, WORDS_PER_ARTIFACT);
        for (int link = 0; link < 2; ++link) {
            const std::string source_id = fmt::format("source-{:04}", random() % SOURCE_COUNT);
            must(dependency.bind({id, source_id}), "bind");
            must(dependency.run(), "insert dependency");
            if (index % 10 == 0 && link == 0) {
                must(mark.bind({fmt::format("mark-{}", index), id, source_id}), "bind");
                must(mark.run(), "insert mark");
            }
        }
    }
}

// Each claim is 15 words and is bound to two random chunks. OR IGNORE absorbs the case where both
// picks are the same chunk. The numbers stay within 0–499 and 0–199, so every bound chunk exists.
void load_claims_and_events(Connection& connection, const std::string& project_id, Words& words,
                            std::mt19937& random) {
    Statement claim = must(connection.prepare("INSERT INTO fact_claims (id, project_id, claim_text, "
                                              "verification_status, risk_level, created_at, updated_at) "
                                              "VALUES (?1, ?2, ?3, 'pending', 'low', 'x', 'x')"),
                           "prepare");
    Statement bind = must(connection.prepare("INSERT OR IGNORE INTO claim_sources (claim_id, chunk_id, support_type) "
                                             "VALUES (?1, ?2, 'supports')"),
                          "prepare");
    for (int index = 0; index < CLAIM_COUNT; ++index) {
        const std::string id = fmt::format("claim-{:04}", index);
        must(claim.bind({id, project_id, words.paragraph(random, 15)}), "bind");
        must(claim.run(), "insert claim");
        for (int link = 0; link < 2; ++link) {
            must(bind.bind({id, fmt::format("source-{:04}-{:04}", random() % SOURCE_COUNT,
                                            random() % PARAGRAPHS_PER_SOURCE)}),
                 "bind");
            must(bind.run(), "insert binding");
        }
    }
    Statement event = must(connection.prepare("INSERT INTO workbench_events (id, project_id, agent_id, event_type, "
                                              "message, occurred_at) VALUES (?1, ?2, 'agent', 'note', ?3, ?4)"),
                           "prepare");
    for (int index = 0; index < EVENT_COUNT; ++index) {
        must(event.bind({fmt::format("event-{:05}", index), project_id, words.paragraph(random, 12),
                         fmt::format("2026-02-01T{:02}:{:02}:00Z", index / 60 % 24, index % 60)}),
             "bind");
        must(event.run(), "insert event");
    }
}

struct Query {
    std::string kind;
    std::string text;
};

// A quarter each: rare words, frequent words, two-character Chinese words,
// and infrequent words alternating with a word found nowhere.
std::vector<Query> queries(Words& words, std::mt19937& random) {
    std::vector<Query> list;
    // The index decides the kind. Indices 0, 4, … give 25 rare queries. Indices 1, 5, … give 25
    // common ones and indices 2, 6, … give 25 Chinese ones. Of the rest, index % 8 == 3 (3, 11, …,
    // 99) gives 13 absent queries, and 7, 15, … give 12 infrequent ones.
    for (int index = 0; index < QUERY_COUNT; ++index) {
        switch (index % 4) {
        case 0: list.push_back({"rare", fmt::format("rare{}", random() % 5000)}); break;
        // Only the 20 most frequent ranks are used, so these are the heaviest queries.
        case 1: list.push_back({"common", words.common(random() % 20)}); break;
        case 2: list.push_back({"chinese", words.chinese()[random() % words.chinese().size()]}); break;
        default:
            if (index % 8 == 3) {
                list.push_back({"absent", "nowhere-to-be-found"});
            } else {
                list.push_back({"infrequent", words.common(1500 + random() % 500)});
            }
        }
    }
    return list;
}

// Nearest rank by flooring fraction × (n − 1), taken on a sorted copy so the caller's order stays
// intact. With 100 samples, p50 is index 49 and p95 is index 94. A fraction of 1.0 gives the
// maximum, and with the 5 coverage runs p50 is the true median at index 2.
double percentile(std::vector<double> samples, double fraction) {
    std::sort(samples.begin(), samples.end());
    return samples[static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1))];
}

// Wall time on the steady clock, so clock adjustments during a run cannot distort a sample.
double time_ms(auto&& step) {
    const auto start = Clock::now();
    step();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The calling thread's processor time, which a busy machine inflates less
// than the wall clock.
double thread_cpu_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    std::string pattern = (parent / "folioxen-bench-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, which is why the writable buffer of pattern
    // is passed. It creates a fresh, uniquely named folder for the project.
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = pattern;
    CreateProjectRequest request;
    request.name = "Evidence bench";
    const OpenedProject project = must(create_project(folder / "project", request), "create_project");

    // The fixed seed makes every run load the same texts. The same generator then picks the
    // queries after loading, so changing the load order changes the queries too.
    std::mt19937 random(20261214);
    Words words;
    // All inserts share one BEGIN IMMEDIATE transaction and a single commit, so loading does not
    // pay one commit per row.
    const double load_ms = time_ms([&] {
        Connection connection = must(open_connection(project.db_path), "open_connection");
        must(connection.execute_script("BEGIN IMMEDIATE"), "begin");
        load_sources(connection, project.project_id(), words, random);
        load_artifacts(project, connection, words, random);
        load_claims_and_events(connection, project.project_id(), words, random);
        must(connection.execute_script("COMMIT"), "commit");
    });
    fmt::print("loaded {} sources, {} paragraphs, {} artifacts x {} words, {} claims, {} events in {:.0f} ms\n",
               SOURCE_COUNT, SOURCE_COUNT * PARAGRAPHS_PER_SOURCE, ARTIFACT_COUNT, WORDS_PER_ARTIFACT, CLAIM_COUNT,
               EVENT_COUNT, load_ms);

    // An untimed search first, so any one-time cost of the first search stays out of the samples.
    must(search_project(project, "warm-up", 20), "search_project");
    std::vector<double> samples;
    std::vector<double> cpu_samples;
    std::map<std::string, std::vector<double>> by_kind;
    std::int64_t hits = 0;
    // Each query is timed on both the wall clock and the thread's processor time. by_kind keeps
    // the wall samples per kind, printed in the map's alphabetical order.
    for (const Query& query : queries(words, random)) {
        const double cpu_start = thread_cpu_ms();
        samples.push_back(
            time_ms([&] { hits += must(search_project(project, query.text, 20), "search").result_count; }));
        cpu_samples.push_back(thread_cpu_ms() - cpu_start);
        by_kind[query.kind].push_back(samples.back());
    }
    fmt::print("search_project, {} queries, limit 20: p50 {:.1f} ms, p95 {:.1f} ms, max {:.1f} ms ({} hits)\n",
               samples.size(), percentile(samples, 0.5), percentile(samples, 0.95), percentile(samples, 1.0), hits);
    fmt::print("  processor time: p50 {:.1f} ms, p95 {:.1f} ms\n", percentile(cpu_samples, 0.5),
               percentile(cpu_samples, 0.95));
    for (const auto& [kind, kind_samples] : by_kind) {
        fmt::print("  {:<10} {:>3} queries: p50 {:.1f} ms, max {:.1f} ms\n", kind, kind_samples.size(),
                   percentile(kind_samples, 0.5), percentile(kind_samples, 1.0));
    }
    // A ratio below 1.00 means the p95 goal is met.
    fmt::print("  goal p95 < 100 ms: ratio {:.2f}\n", percentile(samples, 0.95) / 100.0);

    std::vector<double> coverage;
    for (int run = 0; run < 5; ++run) {
        coverage.push_back(time_ms([&] { must(get_source_coverage_workspace(project), "coverage"); }));
    }
    fmt::print("get_source_coverage_workspace, {} sources: median {:.1f} ms over {} runs\n", SOURCE_COUNT,
               percentile(coverage, 0.5), coverage.size());

    // FOLIOXEN_BENCH_KEEP=1 keeps the project for a look at its query plans.
    if (std::getenv("FOLIOXEN_BENCH_KEEP") == nullptr) {
        // Removes the whole mkdtemp folder, which holds the project.
        fs::remove_all(folder);
    } else {
        fmt::print("kept {}\n", project.root.string());
    }
    return 0;
}
