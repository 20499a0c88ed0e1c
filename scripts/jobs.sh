#!/usr/bin/env bash
# Sourced by the build and test scripts: how many jobs run at once. No more than the cores this
# process may use (nproc: its affinity), and no more than the memory available now (MemAvailable,
# or a cgroup's memory.max less what the group uses) leaves for each: a job of the heaviest
# sources (tinygltf, the Windows Ui) or of the suite's largest tests takes up to about a
# gigabyte (GMF_JOB_MEMORY_MB, 1024 unless set). At least one job. A CMAKE_BUILD_PARALLEL_LEVEL
# set before is kept when it is lower, and exported bounded.
#   . scripts/jobs.sh; echo "$jobs"
gmf_available_mb() {
  local available
  available=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo 2>/dev/null || true)
  [ -n "$available" ] || available=4096
  # The control group this shell runs in, when it has a limit of its own: cgroup v2's
  # memory.max, or v1's memory.limit_in_bytes (a huge number when there is none).
  local group limit used left
  group=$(sed -n 's/^0:://p' /proc/self/cgroup 2>/dev/null || true)
  if [ -n "$group" ] && [ -r "/sys/fs/cgroup$group/memory.max" ]; then
    limit=$(cat "/sys/fs/cgroup$group/memory.max")
    used=$(cat "/sys/fs/cgroup$group/memory.current" 2>/dev/null || echo 0)
  else
    group=$(sed -n 's/^[0-9]*:memory://p' /proc/self/cgroup 2>/dev/null || true)
    if [ -n "$group" ] && [ -r "/sys/fs/cgroup/memory$group/memory.limit_in_bytes" ]; then
      limit=$(cat "/sys/fs/cgroup/memory$group/memory.limit_in_bytes")
      used=$(cat "/sys/fs/cgroup/memory$group/memory.usage_in_bytes" 2>/dev/null || echo 0)
    fi
  fi
  if [ -n "${limit:-}" ] && [ "$limit" != max ] && [ "${#limit}" -lt 19 ]; then
    left=$(((limit - used) / 1048576))
    [ "$left" -lt "$available" ] && available=$left
  fi
  echo "$available"
}

gmf_jobs() {
  local cores per memory
  cores=$(nproc 2>/dev/null || echo 2)
  per=${GMF_JOB_MEMORY_MB:-1024}
  memory=$(($(gmf_available_mb) / per))
  local n=$cores
  [ "$memory" -lt "$n" ] && n=$memory
  [ "$n" -lt 1 ] && n=1
  echo "$n"
}

jobs=$(gmf_jobs)
if [ -n "${CMAKE_BUILD_PARALLEL_LEVEL:-}" ] && [ "$CMAKE_BUILD_PARALLEL_LEVEL" -lt "$jobs" ]; then
  jobs=$CMAKE_BUILD_PARALLEL_LEVEL
fi
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
