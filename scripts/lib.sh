# Shared by scripts/try and scripts/test: the Debian packages the build and the tests
# need (telnet, socat and tmux for the test with a real telnet client, bindfs and
# fuse3 for the lock tests on a FUSE mount), and their installation when some are
# missing.

TOVRIX_PACKAGES=(cmake g++ make libgtest-dev libncurses-dev pkg-config clang libclang-rt-14-dev
                 telnet socat tmux bindfs fuse3)

# Installs whatever of TOVRIX_PACKAGES is missing, with apt-get, as root (through
# sudo when not root). Runs unattended: no questions, no password prompt when
# there is no terminal to answer it.
ensure_packages() {
  local missing=() p
  if ! command -v dpkg >/dev/null 2>&1; then
    echo "note: no dpkg here; assuming ${TOVRIX_PACKAGES[*]} (or their equivalents) are installed"
    return 0
  fi
  for p in "${TOVRIX_PACKAGES[@]}"; do
    if ! dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing missing packages: ${missing[*]}"
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "error: apt-get not found; install these packages yourself: ${missing[*]}" >&2
    return 1
  fi
  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "error: not root and no sudo; install these packages as root: ${missing[*]}" >&2
      return 1
    fi
    if [ -t 0 ]; then as_root=(sudo); else as_root=(sudo -n); fi
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update
  "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

# The number of parallel jobs for builds and tests: TOVRIX_JOBS when set (a
# machine that others share), else one per processor.
job_count() {
  if [ -n "${TOVRIX_JOBS:-}" ]; then
    echo "$TOVRIX_JOBS"
  else
    nproc 2>/dev/null || echo 2
  fi
}
