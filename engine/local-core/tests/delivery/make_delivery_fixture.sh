#!/usr/bin/env bash
# Makes a project with three finalized chapters whose final artifacts are
# ready for delivery: one repeats its title as its first heading, one holds a
# level-4 and a level-5 heading, one holds a control character and the five
# characters XML escapes.
#   make_delivery_fixture.sh <folioxen-local-command> <project folder>
set -euo pipefail
command_program=$1
project=$2

"$command_program" "$(printf '{"command":"create_test_project","payload":{"rootPath":"%s","name":"交付样书"}}' "$project")" >/dev/null
project_id=$(sed -n 's/.*"projectId": *"\([0-9a-f-]*\)".*/\1/p' "$project/project.json")

mkdir -p "$project/artifacts/final"
printf '# 第一章总论\n\n本章介绍全书的范围。\n\n# 背景\n\n背景段落，说明缘起。\n' > "$project/artifacts/final/chapter-1.md"
printf '方法概述。\n\n#### 四级标题\n\n四级正文。\n\n##### 五级标题\n\n五级正文。\n' > "$project/artifacts/final/chapter-2.md"
printf '数据行 A&B <tag> "引号" '"'"'撇号'"'"'\001结束。\r\n\r\n最后一段。\r\n' > "$project/artifacts/final/chapter-3.md"

sql="BEGIN;"
for number in 1 2 3; do
  file="$project/artifacts/final/chapter-$number.md"
  digest=$(sha256sum "$file" | cut -d' ' -f1)
  words=$(wc -w < "$file")
  case $number in
    1) title='第一章 总论' ;;
    2) title='第二章 方法' ;;
    3) title='第三章 数据 & <结果>' ;;
  esac
  sql+="INSERT INTO chapters (id, project_id, chapter_no, title, stage, stage_status, current_words)
        VALUES ('chapter-$number', '$project_id', $number, '$title', 'finalize', 'completed', 0);
        INSERT INTO artifacts (id, project_id, chapter_id, artifact_type, path, current_version)
        VALUES ('artifact-$number', '$project_id', 'chapter-$number', 'final', 'artifacts/final/chapter-$number.md', 1);
        INSERT INTO artifact_versions (id, artifact_id, version_no, sha256, word_count, created_at)
        VALUES ('version-$number', 'artifact-$number', 1, '$digest', $words, '2026-07-11T08:00:00Z');"
done
sql+="COMMIT;"
sqlite3 "$project/folioxen.sqlite3" "$sql"
