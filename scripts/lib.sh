# shellcheck shell=bash
# Shared shell helpers; source this file, don't run it.

# Repository root, whatever the caller's working directory.
export EVENT_ROOT
EVENT_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Print a section header on stdout.
section() {
  printf '\n==== %s ====\n' "$*"
}

# True when the Debian package is installed.
package_installed() {
  [[ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" == "install ok installed" ]]
}

# Install with apt-get those of the given Debian packages that are missing.
# The package lists are refreshed first, once per run, so that this works
# on a fresh machine too.
EVENT_APT_UPDATED=0
need_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    package_installed "$pkg" || missing+=("$pkg")
  done
  ((${#missing[@]})) || return 0

  echo "Installing missing packages: ${missing[*]}" >&2
  local sudo=()
  if ((EUID != 0)); then
    sudo=(sudo)
  fi
  if ((!EVENT_APT_UPDATED)); then
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q >&2
    EVENT_APT_UPDATED=1
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "${missing[@]}" </dev/null >&2
}

# Number of cores to build and test with.
build_jobs() {
  nproc 2>/dev/null || echo 2
}
