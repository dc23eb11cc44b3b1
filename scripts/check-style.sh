#!/usr/bin/env bash
# The house style, checked: every C++ file of the tree against .clang-format (quick), and the
# files a change touches against .clang-tidy (naming and a few fault checks; slow, so only
# those). The change is everything since GVX_STYLE_BASE (default: the previous commit).
#   scripts/check-style.sh           check
#   scripts/check-style.sh --fix     format every file in place (then review and commit)
set -euo pipefail
cd "$(dirname "$0")/.."
format=clang-format-14
tidy=run-clang-tidy-14

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
  "$format" -i "${files[@]}"
  exit 0
fi

status=0
echo "style: clang-format on ${#files[@]} files"
"$format" --dry-run -Werror "${files[@]}" || status=1

base="${GVX_STYLE_BASE:-HEAD~1}"
if ! git rev-parse -q --verify "$base^{commit}" >/dev/null; then
  echo "style: no commit $base to compare with; naming checks skipped" >&2
  exit $status
fi
# Only sources have entries in the compile database; a changed header is checked through them.
mapfile -t changed < <(git diff --name-only --diff-filter=d "$base" -- 'src/*.cpp' 'tests/*.cpp' 'bench/*.cpp')
if [ "${#changed[@]}" -eq 0 ]; then
  echo "style: no source changed since $base"
  exit $status
fi
# A compile database of its own: the build folders precompile headers with g++, which clang's
# tools cannot read. Configuring takes seconds and builds nothing.
db=build-style
cmake -S . -B "$db" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=None \
  -DGVX_PRECOMPILED_HEADERS=OFF -DGVX_BUILD_TESTS=ON -DGVX_BUILD_BENCH=ON >/dev/null
echo "style: clang-tidy on ${#changed[@]} changed sources since $base"
"$tidy" -quiet -p "$db" -j "${GVX_JOBS:-$(nproc)}" "${changed[@]/#/$PWD/}" >"$db/tidy.log" 2>&1 || {
  grep -E "error:|warning:" "$db/tidy.log" | sort -u >&2
  status=1
}
exit $status
