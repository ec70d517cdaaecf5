#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Norvella need.
# Idempotent: when everything is present it prints nothing and exits 0.
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ cmake ninja-build ccache pkg-config make git clang clang-format libclang-rt-14-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # Qt and friends
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-qpa-plugins libqt6svg6 qcoro-qt6-dev qtkeychain-qt6-dev
  libxkbcommon-dev libxcb-cursor0
  # documents
  nlohmann-json3-dev
  # media
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev librubberband-dev
  # GPU
  libegl-dev libgl-dev libgl1-mesa-dri libegl-mesa0
  # X11
  libx11-dev libx11-xcb-dev libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev libxcb-composite0-dev
  libxcb-xfixes0-dev libxcb-xinput-dev libxcb-xtest0-dev libxcb-render0-dev libxcb-image0-dev libxtst-dev libxcursor-dev
  # audio, camera
  libpulse-dev libwebrtc-audio-processing-dev libv4l-dev
  # segmentation, speech
  libopencv-dev opencv-data libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us
  # test services and tools
  xvfb xauth x11-utils pulseaudio pulseaudio-utils dbus dbus-x11 gnome-keyring libsecret-tools iproute2
  ffmpeg sox espeak-ng imagemagick
  # installing and packaging (make install, make package)
  xdg-utils desktop-file-utils dpkg-dev file
  # fonts the renderer uses
  fonts-dejavu-core fonts-inter fonts-liberation2 fonts-jetbrains-mono fonts-comfortaa fonts-noto-core
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${#missing[@]} packages: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
