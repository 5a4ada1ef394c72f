# Sourced by the build scripts from the checkout's root: one compiler cache for every build
# folder and worktree (paths taken relative to the checkout), and the CMake options that use it.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}"
export CCACHE_BASEDIR="$PWD"
# juce_core uses __DATE__ and __TIME__: without this every build would miss.
export CCACHE_SLOPPINESS=time_macros
ccache_launcher=()
command -v ccache >/dev/null && ccache_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
