# Debian packages the project needs, and a function that installs the missing ones.
TARVO_BUILD_PACKAGES=(g++ cmake ninja-build qt6-base-dev libeigen3-dev libgtest-dev
  libbenchmark-dev libcminpack-dev fonts-dejavu-core locales clang libclang-rt-14-dev)
TARVO_RUN_PACKAGES=(g++ cmake ninja-build qt6-base-dev libeigen3-dev fonts-dejavu-core)
# The benchmarks add Ceres Solver, their outside peer; the test build does without it.
TARVO_BENCH_PACKAGES=(g++ cmake ninja-build qt6-base-dev libeigen3-dev libbenchmark-dev libcminpack-dev
  libceres-dev fonts-dejavu-core)

ensure_packages() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}

# Makes the locale $1 (e.g. de_DE.UTF-8) available when the system lacks it;
# the tests read and write numbers under a comma-decimal locale.
ensure_locale() {
  local name=$1
  local lang=${name%%.*}
  local wanted
  wanted=$(printf '%s' "$name" | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')
  if locale -a 2>/dev/null | tr 'A-Z' 'a-z' | grep -qx "$wanted"; then
    return 0
  fi
  echo "Generating locale $name"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo localedef -i "$lang" -c -f UTF-8 -A /usr/share/locale/locale.alias "$name"
}
