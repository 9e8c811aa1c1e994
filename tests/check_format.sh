#!/usr/bin/env bash
# Fails, naming the lines, when a tracked C++ source is not laid out as
# clang-format lays it out with the repository's .clang-format. Fix with
#   git ls-files '*.cpp' '*.h' | xargs clang-format -i
# Usage: check_format.sh SOURCE_ROOT [CLANG_FORMAT]
set -euo pipefail
cd "$1"
clang_format="${2:-clang-format}"
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r "$clang_format" --dry-run --Werror
echo "format holds"
