#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the player needs.
# Idempotent: packages already present are left alone. Run as root (or through sudo).
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential g++ clang cmake ninja-build ccache pkg-config
  # the linker (much faster than the default one on the large test programs)
  lld
  # clang's sanitizer and libFuzzer runtimes (only recommended by clang, and
  # recommendations are not installed here); gcc's come with gcc
  libclang-rt-14-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libglm-dev libeigen3-dev
  # the CPU hog of the stress run (Tools/StressTests.sh)
  stress-ng
  # job scheduler benchmark baseline
  libtbb-dev
  # object-model benchmark baseline (absl::flat_hash_map)
  libabsl-dev
  # allocator benchmark baseline
  libmimalloc-dev
  # animation sampling benchmark baseline (skeletal animation)
  libogre-1.12-dev
  # window, input and display (real windows run under Xvfb)
  libsdl2-dev xvfb xauth
  # the screen selector's text: FreeType with the system's sans font
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  # managed runtime: loaded at run time; headers only for the build
  mono-runtime mono-mcs libmono-2.0-dev
  # what the sample data folder links: the runtime library, class libraries, configuration
  libmonosgen-2.0-1 libmono-corlib4.5-cil libmono-system4.0-cil mono-runtime-common
  # web stream containers: LZMA bodies
  liblzma-dev
  # navigation: the peer library for baked test fixtures and benchmarks only
  librecast-dev

  # pixel conversion benchmark baseline
  libpixman-1-dev
  # JPEG decoding; the exact half-float reference for tests and benchmarks
  libjpeg-dev libimath-dev
  # crash traces (stack unwinding) and SHA-1 hashes
  libunwind-dev libssl-dev

  # OpenGL over EGL (Mesa's llvmpipe; headless on the surfaceless platform)
  libegl-dev libgl-dev libegl1 libegl-mesa0 libgl1-mesa-dri
  # OpenGL ES 1.1 and 2.0 over the same EGL, loaded at run time
  libgles1 libgles2 libgles-dev

  # shader text scanner and parser generators; JSON peer for the shader parse benchmark
  flex bison rapidjson-dev

  # downloads over HTTP(S); the loopback test server and its certificate
  libcurl4-openssl-dev libssl-dev ca-certificates python3 openssl

  # peers of the strip, welding and stream-ring benchmarks
  libmeshoptimizer-dev libboost-dev

  # keys typed into the player's window under Xvfb (input test)
  xdotool

  # screenshots are written as PNG
  libpng-dev

  # peers of the block-compression and mip-chain tests and benchmarks only
  libsquish-dev libstb-dev

  # the image-file benchmark's PNG peer
  libspng-dev

  # the text layout benchmark's shaping peer
  libharfbuzz-dev

  # the procedural texture kit's package checksums (CRC-32)
  zlib1g-dev

  # the network kit's reliable UDP transport
  libenet-dev

  # the physics kit's engine (zlib licence)
  libbullet-dev

  # the audio kit's decoders (Ogg Vorbis, WAV/AIFF/raw, MPEG, tracker modules);
  # OpenAL Soft is the mixing benchmark's peer only
  libvorbis-dev libsndfile1-dev libmpg123-dev libopenmpt-dev libopenal-dev

  # the light-probe lookup benchmark's Delaunay point-location peer (Qhull licence)
  libqhull-dev
  # the detail patch mesh benchmark's Perlin noise peer
  libnoise-dev

  # movie textures: Ogg demultiplexing and the Theora decoder (its encoder
  # writes the test movies); libyuv is the colour-conversion benchmark's peer
  libogg-dev libtheora-dev libyuv-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
