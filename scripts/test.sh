#!/usr/bin/env bash
# Builds everything twice (plain, and with AddressSanitizer + UndefinedBehaviorSanitizer)
# with warnings as errors, and runs every test in both builds. Then builds the Debian package
# and checks it with lintian, desktop-file-validate and appstreamcli, installs and purges it;
# and builds the libFuzzer targets with clang and runs each for a few seconds over its seed
# corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNESTWICK_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNESTWICK_WERROR=ON \
  -DNESTWICK_SANITIZE=ON -DNESTWICK_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

deb=$(./scripts/package.sh | tail -n 1)
bash tests/package/package_test.sh "$deb"

# Only the fuzz targets and the core sources they reach: no GUI, no tests, no benchmarks.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNESTWICK_WERROR=ON -DNESTWICK_FUZZ=ON -DNESTWICK_GUI=OFF -DNESTWICK_TESTS=OFF \
  -DNESTWICK_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target nestwick_fuzz
ctest --test-dir build-fuzz --output-on-failure -j "$jobs"
