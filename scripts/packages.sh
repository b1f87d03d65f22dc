# Debian packages the project needs, and a function that installs the missing ones.
TARVO_BUILD_PACKAGES=(g++ cmake ninja-build qt6-base-dev libeigen3-dev libgtest-dev
  libbenchmark-dev fonts-dejavu-core clang libclang-rt-14-dev)
TARVO_RUN_PACKAGES=(g++ cmake ninja-build qt6-base-dev libeigen3-dev libgtest-dev
  fonts-dejavu-core)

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
