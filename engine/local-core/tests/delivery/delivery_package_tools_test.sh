#!/usr/bin/env bash
# Checks a delivery package with the tools others read it with: unzip and
# zipinfo, LibreOffice's text conversion, python-docx's style listing, and a
# checker that recomputes every SHA-256.
#   delivery_package_tools_test.sh <folioxen-local-command>
set -euo pipefail
command_program=$1
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
work=$(mktemp -d "${TMPDIR:-/tmp}/folioxen-delivery-tools-XXXXXX")
trap 'rm -rf "$work"' EXIT
project="$work/project"

fail() { echo "FAIL: $*" >&2; exit 1; }
run() { "$command_program" "$1"; }
request() { printf '{"command":"%s","projectPath":"%s","payload":%s}' "$1" "$project" "$2"; }

bash "$here/make_delivery_fixture.sh" "$command_program" "$project"

readiness=$(run "$(request get_delivery_readiness '{"chapterIds":[]}')")
[[ $readiness == *'"ready":true'* ]] || fail "fixture not ready: $readiness"

first=$(run "$(request create_delivery_package '{"chapterIds":[],"packageName":null}')")
second=$(run "$(request create_delivery_package '{"chapterIds":["chapter-3","chapter-1","chapter-2"]}')")
record() { "$python" -c 'import json,sys; print(json.dumps(json.loads(sys.argv[1])["data"]))' "$1"; }
record "$first" > "$work/first.json"
record "$second" > "$work/second.json"
field() { "$python" -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$1" "$2"; }

echo "== SHA-256 of every file and entry"
"$python" "$here/check_delivery_package.py" "$project" "$work/first.json"
"$python" "$here/check_delivery_package.py" "$project" "$work/second.json" >/dev/null

folder="$project/$(dirname "$(field "$work/first.json" docxPath)")"
other="$project/$(dirname "$(field "$work/second.json" docxPath)")"
[[ $folder != "$other" ]] || fail "two packages share one folder"
[[ $(ls "$folder" | wc -l) -eq 5 ]] || fail "package folder does not hold five files: $(ls "$folder")"
cmp "$folder/manuscript.md" "$other/manuscript.md" || fail "manuscript.md differs between packages"
cmp "$folder/manuscript.docx" "$other/manuscript.docx" || fail "manuscript.docx differs between packages"

echo "== unzip -t"
zip_file="$project/$(field "$work/first.json" packagePath)"
unzip -t "$zip_file"
unzip -t "$folder/manuscript.docx"

echo "== zipinfo manuscript.docx"
zipinfo "$folder/manuscript.docx" | tee "$work/zipinfo.txt"
expected_entries=$'-rw-r--r--  4.5 unx      556 b- defN 80-Jan-01 00:00 [Content_Types].xml
-rw-r--r--  4.5 unx      297 b- defN 80-Jan-01 00:00 _rels/.rels
-rw-r--r--  4.5 unx     1600 b- defN 80-Jan-01 00:00 word/styles.xml
-rw-r--r--  4.5 unx      282 b- defN 80-Jan-01 00:00 word/_rels/document.xml.rels'
diff <(grep -v 'word/document.xml' "$work/zipinfo.txt" | grep '^-') <(echo "$expected_entries") ||
  fail "zipinfo entries differ"
grep -q '^-rw-r--r--  4.5 unx .* b- defN 80-Jan-01 00:00 word/document.xml$' "$work/zipinfo.txt" ||
  fail "word/document.xml entry missing or with other fields"
[[ $(zipinfo -1 "$folder/manuscript.docx" | tr '\n' ' ') == \
   "[Content_Types].xml _rels/.rels word/document.xml word/styles.xml word/_rels/document.xml.rels " ]] ||
  fail "entry order differs"

echo "== LibreOffice text"
soffice --headless "-env:UserInstallation=file://$work/office-profile" --convert-to txt:Text \
  --outdir "$work/text" "$folder/manuscript.docx" >/dev/null 2>&1
text="$work/text/manuscript.txt"
[[ -s $text ]] || fail "LibreOffice wrote no text"
for line in '交付样书' '第一章 总论' '本章介绍全书的范围。' '背景' '背景段落，说明缘起。' '第二章 方法' '方法概述。' \
            '四级标题' '四级正文。' '五级标题' '五级正文。' '第三章 数据 & <结果>' \
            "数据行 A&B <tag> \"引号\" '撇号'结束。" '最后一段。'; do
  grep -qxF -- "$line" <(sed 's/^\xEF\xBB\xBF//; s/\r$//' "$text") || fail "LibreOffice text lacks: $line"
done
grep -c . "$text" | sed 's/^/non-empty lines: /'

echo "== python-docx styles"
"$python" - "$folder/manuscript.docx" <<'PY'
import sys
import docx
document = docx.Document(sys.argv[1])
styles = [style.name for style in document.styles]
print(styles)
assert styles == ["Title", "Heading 1", "Heading 2", "Heading 3", "Body Text"], styles
used = [paragraph.style.name for paragraph in document.paragraphs]
print(used)
assert used[:3] == ["Title", "Heading 1", "Body Text"], used
PY

echo "== refused selections"
if refused=$(run "$(request create_delivery_package '{"chapterIds":["missing-chapter"]}')" 2>&1); then
  fail "an unknown chapter was delivered"
fi
echo "$refused"
[[ $refused == "invalid delivery request: delivery readiness failed: CHAPTER_NOT_FOUND,NO_CHAPTERS_SELECTED" ]] ||
  fail "unexpected refusal: $refused"
[[ $(ls "$project/exports" | wc -l) -eq 2 ]] || fail "a refused package left a folder"
echo "PASS"
