#!/usr/bin/env bash
# Checks what the Markdown documents point to: every relative link
# ([text](path), ![picture](path)) must be a file or folder of the
# repository, and so must every repository path a document names in
# backticks, such as `tools/test.sh` or `platform/posix/`. A name in
# backticks counts as a repository path when it begins with one of the
# repository's top-level folders and a slash, or is one of its top-level
# files; its first word is taken (`tools/bench.sh --short` names
# tools/bench.sh). Code blocks, web addresses, anchors, names with a
# wildcard and paths under build trees are left alone.
#   tools/doc-check.sh [DOCUMENT...]    (every tracked *.md by default)
set -euo pipefail
cd "$(dirname "$0")/.."

# The repository's files, as committed or staged; outside git, the tree
# without its build directories.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files)
else
  mapfile -t files < <(find . -path './build*' -prune -o -type f -printf '%P\n' | LC_ALL=C sort)
fi
[ ${#files[@]} -gt 0 ] || { echo "doc-check: no files found" >&2; exit 1; }

declare -A present=()
for file in "${files[@]}"; do
  present[$file]=1
  folder=$file
  while [[ $folder == */* ]]; do
    folder=${folder%/*}
    present[$folder]=1
  done
done

if [ $# -gt 0 ]; then
  documents=("$@")
else
  documents=()
  for file in "${files[@]}"; do
    [[ $file == *.md ]] && documents+=("$file")
  done
fi

# The top level's folders and files, for telling a path from a word.
top_folders=() top_files=()
for file in "${files[@]}"; do
  if [[ $file == */* ]]; then top_folders+=("${file%%/*}"); else top_files+=("$file"); fi
done
top_folders_list=$(printf '%s\n' "${top_folders[@]}" | LC_ALL=C sort -u | tr '\n' ' ')
top_files_list=$(printf '%s\n' "${top_files[@]}" | tr '\n' ' ')

# One line for each reference: its kind (link or name), the line of its
# paragraph, and the path. Paragraphs are joined first, since a code span
# or a link may wrap.
references() {
  awk -v folders="$top_folders_list" -v files="$top_files_list" '
    BEGIN {
      n = split(folders, f, " "); for (i = 1; i <= n; i++) folder[f[i]] = 1
      n = split(files, g, " "); for (i = 1; i <= n; i++) topfile[g[i]] = 1
    }
    function flush(   text, rest, at, end, target, pieces, count, i, word, first) {
      text = paragraph
      paragraph = ""
      # Links: ](target)
      rest = text
      while ((at = index(rest, "](")) > 0) {
        rest = substr(rest, at + 2)
        end = index(rest, ")")
        if (end == 0) break
        target = substr(rest, 1, end - 1)
        sub(/[ \t].*/, "", target)
        sub(/#.*/, "", target)
        if (target != "" && target !~ /^[a-zA-Z][a-zA-Z0-9+.-]*:/) print "link\t" start "\t" target
      }
      # Code spans: the pieces between pairs of backticks.
      count = split(text, pieces, "`")
      for (i = 2; i <= count; i += 2) {
        word = pieces[i]
        sub(/^[ \t]+/, "", word)
        sub(/[ \t].*/, "", word)
        if (word ~ /[*?<>{}\[\]$]/ || word !~ /^[A-Za-z0-9._\/-]+$/) continue
        first = word
        sub(/\/.*/, "", first)
        if ((index(word, "/") > 0 && first in folder) || (word in topfile)) print "name\t" start "\t" word
      }
    }
    /^[ \t]*```/ { flush(); fenced = !fenced; next }
    fenced { next }
    /^[ \t]*$/ { flush(); next }
    { if (paragraph == "") start = FNR; paragraph = paragraph " " $0 }
    END { flush() }
  ' "$1"
}

faults=0 checked=0
for document in "${documents[@]}"; do
  [ -f "$document" ] || { echo "doc-check: $document: no such document" >&2; faults=$((faults + 1)); continue; }
  directory=$(dirname "$document")
  found=$(references "$document") || { echo "doc-check: $document could not be read" >&2; exit 1; }
  while IFS=$'\t' read -r kind line path; do
    [ -n "$kind" ] || continue
    checked=$((checked + 1))
    if [ "$kind" = link ]; then
      # Relative to the document's folder, without ./ and ../ steps.
      resolved=$(realpath -m --relative-to=. "$directory/$path")
    else
      resolved=${path%/}
    fi
    if [ -z "${present[$resolved]:-}" ]; then
      echo "doc-check: $document:$line: $kind \"$path\" is no file or folder of the repository" >&2
      faults=$((faults + 1))
    fi
  done <<<"$found"
done

[ "$faults" -eq 0 ] || { echo "doc-check: $faults references to nothing" >&2; exit 1; }
echo "doc-check: the $checked links and file names of ${#documents[@]} documents exist"
