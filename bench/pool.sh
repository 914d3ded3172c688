#!/usr/bin/env bash
# The task pool against Boost.Asio's thread_pool, oneTBB's task_group in an arena of 4 and a
# thread per task: tiny tasks from one and from four producers, ~100 us tasks; medians of
# $ROUNDS interleaved rounds (default 5), then the heap held per queued task (oneTBB's
# own allocator hides its tasks from that count: its resident growth is shown instead).
set -euo pipefail
"${TESSEL_BENCH_BIN:?}/pool_peers" --rounds "${ROUNDS:-5}"
