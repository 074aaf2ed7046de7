#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, skipping those already present.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 coreutils gzip
  pngcheck python3-pil python3-png python3-numpy python3-scipy ffmpeg
  zip unzip p7zip-full jq
  zlib1g-dev
  cc65
  # The symbol file tests build ELF files with DWARF 5 for a 16-bit target (clang's MSP430 with
  # lld) and check them against LLVM's and binutils' dumpers.
  clang lld llvm
  libsdl2-dev libsdl2-image-dev
  # The desktop UI: Dear ImGui with its back ends, the two built-in fonts, and what the
  # real-window tests drive it with (a virtual display, a window manager, window and key
  # control, clipboard, screenshots).
  libimgui-dev fonts-roboto-unhinted fonts-firacode libgl-dev
  # SDL's X11 message boxes draw with the server's core fonts: the standard "fixed" font.
  xfonts-base
  xvfb xauth openbox wmctrl xdotool xclip imagemagick
  # The file dialogs, when present (without it the UI draws its own).
  zenity
  vorbis-tools sox python3-soundfile
  # Audio tests: files made by real encoders and a speech signal; a test whose tool is missing
  # skips with a message.
  flac espeak-ng
  # Music files played by an independent player; disk images, FAT file systems and drive
  # identify data checked with the real tools.
  libgme0 qemu-utils hdparm dosfstools mtools
  # SD card command frames, registers and data blocks checked by an independent CRC library.
  python3-crcmod
  # The display back ends and their real-window tests (scripts/gui-session.sh): OpenGL entry
  # points, a virtual X server with a window manager, Mesa's software renderer, and the tools
  # that inspect and capture the window.
  libepoxy-dev xvfb xauth openbox x11-utils mesa-utils libgl1-mesa-dri imagemagick
  # The hard disks made from host folders are read back with the FAT and partition tools.
  dosfstools mtools fdisk fatcat
  # The callgrind scripts (scripts/cpu_callgrind.sh, scripts/machine_callgrind.sh): host
  # instructions, simulated cache misses and branch mispredicts per emulated cycle or frame.
  valgrind
  # The shader-pack download runs curl, else wget, and unzip; its tests serve the archive on a
  # loopback port.
  curl wget
  # The debugger's co-processor disassemblers are checked against real disassemblers and
  # assemblers: z80dasm and binutils' objdump for the Z80, sdcc's sdas8051 for the 8051, d52's
  # d48 for the 8048.
  z80dasm binutils-z80 sdcc d52
  # The host socket tests talk to socat's echo servers on the loopback addresses and look for
  # sockets left open with iproute2's ss.
  socat iproute2
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
