#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, skipping those already present.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 coreutils gzip
  pngcheck python3-pil python3-png python3-numpy python3-scipy ffmpeg
  # The printer fonts and rasterizer are checked by fontTools, FreeType, poppler and librsvg.
  fonttools python3-fonttools freetype2-demos poppler-utils librsvg2-bin
  zip unzip p7zip-full jq
  zlib1g-dev
  cc65
  # The symbol file tests build ELF files with DWARF 5 for a 16-bit target (clang's MSP430 with
  # lld) and check them against LLVM's and binutils' dumpers.
  clang lld llvm
  libsdl2-dev libsdl2-image-dev
  # MIDI output through the ALSA sequencer, and the tools its test listens with.
  libasound2-dev alsa-utils
  # The desktop UI: Dear ImGui's headers and its SDL-renderer back end (the library itself is
  # built from Debian's source package, below, with the stb libraries it links and dpkg-source
  # to unpack it), the two built-in fonts, and what the real-window tests drive it with (a
  # virtual display, a window manager, window and key control, clipboard, screenshots).
  libimgui-dev libstb-dev dpkg-dev fonts-roboto-unhinted fonts-firacode libgl-dev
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
  # Printed pages saved as PNG, PDF and SVG are checked with the PDF tools (cross references,
  # page size, rendering at 300 DPI, text) and the SVG renderer and XML checker.
  qpdf poppler-utils librsvg2-bin libxml2-utils
  # The display back ends and their real-window tests (scripts/gui-session.sh): OpenGL entry
  # points, a virtual X server with a window manager, Mesa's software renderer, and the tools
  # that inspect and capture the window.
  libepoxy-dev xvfb xauth openbox x11-utils mesa-utils libgl1-mesa-dri imagemagick
  # The hard disks made from host folders are read back with the FAT and partition tools.
  dosfstools mtools fdisk fatcat
  # The callgrind scripts (scripts/cpu_callgrind.sh, scripts/machine_callgrind.sh): host
  # instructions, simulated cache misses and branch mispredicts per emulated cycle or frame.
  valgrind
  # The release build's post-link layout (scripts/build_release.sh) where it is installed.
  bolt-19
  # The shader-pack download runs curl, else wget, and unzip; its tests serve the archive on a
  # loopback port.
  curl wget
  # The debugger's co-processor disassemblers are checked against real disassemblers and
  # assemblers: z80dasm and binutils' objdump for the Z80, sdcc's sdas8051 for the 8051, d52's
  # d48 for the 8048. The debugger's Z80 call-stack walk runs code assembled by z80asm.
  z80dasm binutils-z80 sdcc d52 z80asm
  # The host socket tests talk to socat's echo servers on the loopback addresses and look for
  # sockets left open with iproute2's ss.
  socat iproute2
  # The modems' TCP driver is checked against real telnet peers on loopback: the inetutils
  # client, a server on Twisted's telnet protocol, and libtelnet's negotiation-printing proxy.
  inetutils-telnet python3-twisted libtelnet-utils
  # The emulated network's frames are read back by tshark (checksums validated) and built and
  # parsed by scapy.
  tshark python3-scapy
  # The NAT bridge's DNS relay is checked against a dnslib responder on loopback.
  python3-dnslib
  # Online play: the lobby server's HTTP library, desktop notifications over the D-Bus session
  # bus, and the private bus with a recording notification service that their tests run.
  libcpp-httplib-dev libdbus-1-dev dbus-daemon python3-dbusmock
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

# Dear ImGui 1.86 with its test-engine hooks (frontend/CMakeLists.txt, library qvimgui): the
# source of Debian's package imgui 1.86+ds-1, unpacked into .cache/imgui-1.86+ds in the
# checkout. apt's own source download fetches it through a source list of our own, made from
# the machine's Debian entry with Types deb-src, and a state folder of our own, so the
# machine's apt configuration and package lists stay as they are; the upstream tarball must
# have the known SHA-256 before it is unpacked.
root=$(cd "$(dirname "$0")/.." && pwd)
imgui_version=1.86+ds-1
imgui_orig=imgui_1.86+ds.orig.tar.xz
imgui_sha256=0dace0e8e57d298eb6e93af12dc19420cb96330832f6495c733b90aeeef11f64
imgui_dir="$root/.cache/imgui-1.86+ds"
if [ "$(cat "$imgui_dir/.qv-source" 2>/dev/null)" != "$imgui_version $imgui_sha256" ]; then
  work="$root/.cache/imgui-download"
  rm -rf "$work" "$imgui_dir"
  mkdir -p "$work/sources.list.d" "$work/state/lists/partial" "$work/cache/archives/partial" "$work/files"
  # The first deb822 entry for Debian's main archive (URIs ending in /debian), as deb-src.
  for list in /etc/apt/sources.list.d/*.sources; do
    [ -f "$list" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
         /(^|\n)Types:[ \t]*([^\n]* )?deb( |\n|$)/ && /(^|\n)URIs:[ \t]*[^\n]*\/debian\/?([ \t]|\n|$)/ {
           for (i = 1; i <= NF; i++) {
             if ($i ~ /^#/) continue
             print ($i ~ /^Types:/ ? "Types: deb-src" : $i)
           }
           found = 1
           exit
         }
         END { exit !found }' "$list" > "$work/sources.list.d/debian-src.sources" && break
  done
  # Else a one-line entry of sources.list.
  if [ ! -s "$work/sources.list.d/debian-src.sources" ]; then
    awk '$1 == "deb" && $0 ~ /\/debian\/? / { $1 = "deb-src"; print; exit }' \
      /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null > "$work/debian-src.list" || true
    rm -f "$work/sources.list.d/debian-src.sources"
  fi
  source_list=/dev/null
  [ -s "$work/debian-src.list" ] && source_list="$work/debian-src.list"
  if [ ! -s "$work/sources.list.d/debian-src.sources" ] && [ "$source_list" = /dev/null ]; then
    echo "setup: no Debian entry in the apt sources to fetch imgui's source from" >&2
    exit 1
  fi
  apt_private=(-o "Dir::Etc::SourceList=$source_list" -o "Dir::Etc::SourceParts=$work/sources.list.d"
               -o "Dir::State=$work/state" -o "Dir::Cache=$work/cache" -o "APT::Sandbox::User=$(id -un)")
  apt-get "${apt_private[@]}" -qq update
  (cd "$work/files" && apt-get "${apt_private[@]}" -qq source --download-only "imgui=$imgui_version" >/dev/null)
  if ! echo "$imgui_sha256  $work/files/$imgui_orig" | sha256sum -c --quiet -; then
    echo "setup: $imgui_orig does not have the expected SHA-256" >&2
    exit 1
  fi
  # apt has checked all three files against the signed index; the .dsc's own signature needs
  # Debian's keyring, which is not installed.
  dpkg-source --no-check -x "$work/files/imgui_$imgui_version.dsc" "$imgui_dir" >/dev/null
  echo "$imgui_version $imgui_sha256" > "$imgui_dir/.qv-source"
  rm -rf "$work"
fi
