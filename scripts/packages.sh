# Debian 12 packages the whole project needs; sourced by scripts/run and scripts/test.
VORN_PACKAGES=(
  cmake ninja-build g++ pkg-config mold
  qtbase5-dev qtbase5-private-dev qtdeclarative5-dev qtdeclarative5-dev-tools qtquickcontrols2-5-dev
  qttools5-dev qttools5-dev-tools libqt5svg5-dev
  qml-module-qtquick2 qml-module-qtquick-controls qml-module-qtquick-controls2
  qml-module-qtquick-dialogs qml-module-qtquick-layouts qml-module-qtquick-window2
  qml-module-qt-labs-platform qml-module-qttest qml-module-qtquick-templates2
  libboost-dev libboost-filesystem-dev libboost-system-dev
  libjsoncpp-dev libsqlite3-dev libxcb1-dev
  libgtest-dev libgmock-dev googletest
  fonts-roboto fonts-noto-cjk xvfb xserver-xephyr xauth x11-utils x11-xserver-utils trayer openbox metacity xdotool xsettingsd bc imagemagick wmctrl
)

# Installs only what is missing, so a second run never touches the network.
vorn_install_packages() {
  local missing=()
  local p
  for p in "${VORN_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}
