#!/bin/bash
# Sets everything up (setup.sh), runs the whole test suite on the Release
# build, then builds with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs it again, then with ThreadSanitizer. JOBS overrides the
# parallelism of builds and tests.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

bash scripts/setup.sh
(cd build && ctest --output-on-failure -j"$jobs")

# The sanitizer build needs only the engine, the bitbase library and the
# tests; its library finds the set-up's tables through links. The tests'
# environment carries the sanitizer settings.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=address
cmake --build build-asan -j"$jobs" --target morvane egbb morvane_tests
bash scripts/link_tables.sh build-asan/egbb
(cd build-asan && ctest --output-on-failure -j"$jobs")

# ThreadSanitizer: the same tests with the threads of the parallel search.
# (tests/CMakeLists.txt gives that build's tests UCX_MEM_EVENTS=no.)
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=thread
cmake --build build-tsan -j"$jobs" --target morvane egbb morvane_tests
bash scripts/link_tables.sh build-tsan/egbb
(cd build-tsan && ctest --output-on-failure -j"$jobs")

echo "All tests passed."
