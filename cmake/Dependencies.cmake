# Every dependency is a system package; scripts/setup.sh names them.
find_package(Threads REQUIRED)

# Wraps an installed header and, where one is named, its library as the target dep::<name>.
function(system_dependency name header)
  find_path(${name}_INCLUDE_DIR ${header} REQUIRED)
  add_library(dep::${name} INTERFACE IMPORTED)
  target_include_directories(dep::${name} INTERFACE ${${name}_INCLUDE_DIR})
  if(ARGN)
    find_library(${name}_LIBRARY ${ARGN} REQUIRED)
    target_link_libraries(dep::${name} INTERFACE ${${name}_LIBRARY})
  endif()
endfunction()

system_dependency(divsufsort divsufsort.h divsufsort)
system_dependency(xxhash xxhash.h xxhash)
system_dependency(highwayhash highwayhash/highwayhash.h highwayhash)
system_dependency(xbyak xbyak/xbyak.h)

find_library(blake3_LIBRARY blake3)
if(blake3_LIBRARY)
  system_dependency(blake3 blake3.h blake3)
else()
  # Debian 12 has no BLAKE3 C library, but the Rust crate's package carries the C and assembly sources.
  file(GLOB blake3_folders /usr/share/cargo/registry/blake3-*/c)
  if(NOT blake3_folders)
    message(FATAL_ERROR "BLAKE3 not found: install its C library or librust-blake3-dev")
  endif()
  list(GET blake3_folders -1 blake3_folder)
  file(GLOB blake3_assembly ${blake3_folder}/blake3_*_x86-64_unix.S)
  add_library(blake3 STATIC
    ${blake3_folder}/blake3.c ${blake3_folder}/blake3_dispatch.c ${blake3_folder}/blake3_portable.c ${blake3_assembly})
  target_include_directories(blake3 SYSTEM PUBLIC ${blake3_folder})
  add_library(dep::blake3 ALIAS blake3)
endif()
