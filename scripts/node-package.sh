# Sourced by scripts/test-node.sh and scripts/bench-node.sh, from the top of
# the tree: node_package BUILD-DIR WORK-DIR installs the build's library
# into WORK-DIR/prefix and points pkg-config at it (PKG_CONFIG_PATH), as a
# user points it at any prefix, then builds the npm package from a copy of
# bindings/node in WORK-DIR/package (so that the tree stays clean) with
# `npm ci`, its development dependencies (sharp, TypeScript) from the npm
# registry; its install script builds the native module.
node_package() {
  local build=$1 work=$2 pc
  rm -rf "$work/prefix"
  mkdir -p "$work/package"
  cmake --install "$build" --prefix "$work/prefix" >/dev/null
  pc=$(find "$work/prefix" -name zoetra.pc -print -quit)
  export PKG_CONFIG_PATH
  PKG_CONFIG_PATH=$(dirname "$pc")
  # The package's files anew, beside the dependencies installed last time.
  find "$work/package" -mindepth 1 -maxdepth 1 ! -name node_modules -exec rm -rf {} +
  tar -C bindings/node --exclude=./node_modules --exclude=./build -cf - . | tar -C "$work/package" -xf -
  (cd "$work/package" && npm ci --no-audit --no-fund --prefer-offline --foreground-scripts) \
    >"$work/npm-ci.log" 2>&1 || { cat "$work/npm-ci.log"; return 1; }
}

# A C program on the library's public header, built as a host would.
node_host_program() {
  cc -std=c11 -O2 -Wall -Wextra -Werror "$1" $(pkg-config --cflags --libs zoetra) \
     -Wl,-rpath,"$(pkg-config --variable=libdir zoetra)" -o "$2"
}
