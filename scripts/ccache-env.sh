# Sourced by the build scripts from the checkout's root: one compiler cache for every build
# folder and worktree (paths taken relative to the checkout), and the CMake options that use it.
# Without ccache (purged since build/ was configured, say), the options build without a cache.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}"
export CCACHE_BASEDIR="$PWD"
# juce_core uses __DATE__ and __TIME__: without this every build would miss.
export CCACHE_SLOPPINESS=time_macros
ccache_program=
if command -v ccache >/dev/null; then ccache_program=ccache; fi
ccache_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=$ccache_program -DCMAKE_CXX_COMPILER_LAUNCHER=$ccache_program)
