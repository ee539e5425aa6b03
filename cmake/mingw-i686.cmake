# Cross toolchain: 32-bit Windows with mingw-w64 (posix threads), programs
# run under Wine in a private prefix inside the build tree.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(NEP_MINGW_PREFIX i686-w64-mingw32)
find_program(NEP_MINGW_CC ${NEP_MINGW_PREFIX}-gcc-posix)
find_program(NEP_MINGW_CXX ${NEP_MINGW_PREFIX}-g++-posix)
find_program(NEP_MINGW_RC ${NEP_MINGW_PREFIX}-windres)
find_program(NEP_WINE wine)
foreach(tool NEP_MINGW_CC NEP_MINGW_CXX NEP_MINGW_RC NEP_WINE)
  if(NOT ${tool})
    message(FATAL_ERROR "${tool} not found: run scripts/setup.sh (or 'make setup') "
                        "to install mingw-w64 (i686, posix) and Wine")
  endif()
endforeach()

set(CMAKE_C_COMPILER ${NEP_MINGW_CC})
set(CMAKE_CXX_COMPILER ${NEP_MINGW_CXX})
set(CMAKE_RC_COMPILER ${NEP_MINGW_RC})

set(CMAKE_FIND_ROOT_PATH /usr/${NEP_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every cross-built program runs through the Wine wrapper; its first
# argument is the private Wine root in this build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${CMAKE_BINARY_DIR}/wine")
