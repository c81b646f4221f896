# SPDX-License-Identifier: MIT
# ensure_packages PKG...: apt-get installs those of PKG that are not installed.
ensure_packages() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  echo "installing: ${missing[*]}"
  local sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# ensure_architecture ARCH: lets dpkg install packages of ARCH (multiarch,
# e.g. i386 for wine32:i386) when it cannot yet; the next ensure_packages
# that installs something updates the package lists.
ensure_architecture() {
  [[ $(dpkg --print-architecture) == "$1" ]] && return 0
  dpkg --print-foreign-architectures | grep -qx "$1" && return 0
  echo "adding architecture: $1"
  local sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  "${sudo[@]}" dpkg --add-architecture "$1"
}
