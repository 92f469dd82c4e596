# Cross-compiles quillon for 64-bit Windows with Debian's mingw-w64 (GCC, POSIX thread model).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake ...
# Libraries come from the dependency folder that scripts/windows/build-deps.sh fills (libcurl with
# Schannel, GoogleTest, and Debian's header-only nlohmann-json and Asio staged beside them).
# Nothing is looked up among the Linux libraries.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_quillon_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_quillon_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_quillon_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_quillon_triplet}-windres)

set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)

# Wide Win32 calls everywhere, Windows 10 as the oldest target, and no min/max macros.
set(_quillon_win_defines "-DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0A00")
set(CMAKE_C_FLAGS_INIT "${_quillon_win_defines}")
set(CMAKE_CXX_FLAGS_INIT "${_quillon_win_defines}")
# -O2 for releases: at -O3, GCC 12 reports false -Wrestrict warnings inside libstdc++'s string code.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of a release build")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of a release build")
# The C and C++ runtimes and winpthread are linked in, so quillon.exe needs no DLL beside it.
# GCC 12's C++23 <typeinfo> defines type_info::operator== inline, and the static libstdc++ defines
# it once more (later GCC releases fixed this): the linker is told to keep the first of the two,
# which are the same function. A real duplicate in our own code still fails the Linux build.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--allow-multiple-definition")

# The dependencies are built once per machine and shared by every checkout:
# $QUILLON_WINDOWS_DEPS_DIR, else $XDG_CACHE_HOME/quillon/windows-deps, else ~/.cache/quillon/windows-deps.
if(DEFINED ENV{QUILLON_WINDOWS_DEPS_DIR})
  set(_quillon_deps_default "$ENV{QUILLON_WINDOWS_DEPS_DIR}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(_quillon_deps_default "$ENV{XDG_CACHE_HOME}/quillon/windows-deps")
else()
  set(_quillon_deps_default "$ENV{HOME}/.cache/quillon/windows-deps")
endif()
set(QUILLON_WINDOWS_DEPS_DIR "${_quillon_deps_default}"
    CACHE PATH "Cross-built dependencies of the Windows build (scripts/windows/build-deps.sh)")
get_filename_component(QUILLON_WINDOWS_DEPS_DIR "${QUILLON_WINDOWS_DEPS_DIR}" ABSOLUTE)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILLON_WINDOWS_DEPS_DIR)

set(CMAKE_FIND_ROOT_PATH /usr/${_quillon_triplet} "${QUILLON_WINDOWS_DEPS_DIR}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built for Windows run under Wine when CMake or ctest needs to start one.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/wine-run.sh")
