# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (package g++-mingw-w64-x86-64-posix:
# GCC with POSIX threads, so std::thread and std::mutex work through winpthreads).
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-x86_64.cmake \
#         -DQUORVANE_WINDOWS_PREFIXES="/path/to/prefix1;/path/to/prefix2" ...
#
# QUORVANE_WINDOWS_PREFIXES lists the folders where cross-built libraries are installed; they are
# searched for packages, libraries and headers, the host system never is. Programs (flatc, protoc,
# Qt's moc) come from the host. Programs the build runs itself run under Wine when it is there.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORVANE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORVANE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVANE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVANE_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${QUORVANE_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${QUORVANE_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# The toolchain file is read again for every try_compile: hand the prefixes on to those.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVANE_WINDOWS_PREFIXES)
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVANE_MINGW_TRIPLET} ${QUORVANE_WINDOWS_PREFIXES})
list(PREPEND CMAKE_PREFIX_PATH ${QUORVANE_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the cross prefixes' .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} "")
foreach(prefix IN LISTS QUORVANE_WINDOWS_PREFIXES CMAKE_FIND_ROOT_PATH)
  if(EXISTS "${prefix}/lib/pkgconfig")
    if("$ENV{PKG_CONFIG_LIBDIR}" STREQUAL "")
      set(ENV{PKG_CONFIG_LIBDIR} "${prefix}/lib/pkgconfig")
    else()
      set(ENV{PKG_CONFIG_LIBDIR} "$ENV{PKG_CONFIG_LIBDIR}:${prefix}/lib/pkgconfig")
    endif()
  endif()
endforeach()
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(QUORVANE_WINE wine)
  if(QUORVANE_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVANE_WINE})
  endif()
endif()
