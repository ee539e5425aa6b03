# What `make install` (cmake --install of both trees, one prefix) puts
# where, in the GNU layout:
#   bin/nep-pack                              native tree
#   share/nep/nep-stub.exe, nep-uninstall.exe cross tree
#   share/nep/nep.schema.json                 the manifest's schema, for editors
#   share/man/man1/nep-pack.1, man5/nep.toml.5
#   share/doc/nep/                            the vendor's documents, the copyright
#   share/bash-completion/completions/nep-pack
# nep-pack finds its companions in ../share/nep from its own folder
# (tools/pack/companions.h), so the installed tree works under any prefix
# and may be moved.
include(GNUInstallDirs)

if(CMAKE_CROSSCOMPILING)
  # Read by nep-pack, never run on this machine: data, not programs.
  install(FILES $<TARGET_FILE:nep-stub> $<TARGET_FILE:nep-uninstall>
          DESTINATION ${CMAKE_INSTALL_DATADIR}/nep)
  return()
endif()

install(TARGETS nep-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES docs/nep.schema.json DESTINATION ${CMAKE_INSTALL_DATADIR}/nep)
install(FILES tools/pack/nep-pack.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME nep-pack)
install(FILES README.md docs/licences.md docs/manifest.md docs/nep-pack.md docs/signing.md docs/uninstall.md
              docs/ci.md packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The manual pages, made from the documents (scripts/make_man.py, with
# go-md2man).
find_program(GO_MD2MAN go-md2man REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(NEP_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(NEP_MAN_PAGES
  "nep-pack|1|docs/nep-pack.md|makes nep installers for Windows|nep.toml(5)"
  "nep.toml|5|docs/manifest.md|the manifest that nep-pack build reads|nep-pack(1)")
set(NEP_MAN_FILES)
foreach(page IN LISTS NEP_MAN_PAGES)
  string(REPLACE "|" ";" fields "${page}")
  list(GET fields 0 name)
  list(GET fields 1 section)
  list(GET fields 2 doc)
  list(GET fields 3 summary)
  list(GET fields 4 see_also)
  set(out ${NEP_MAN_DIR}/${name}.${section})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${NEP_MAN_DIR}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/make_man.py
            ${PROJECT_SOURCE_DIR}/${doc} ${out} ${name} ${section} ${PROJECT_VERSION}
            "${summary}" "${see_also}"
    DEPENDS ${PROJECT_SOURCE_DIR}/${doc} ${PROJECT_SOURCE_DIR}/scripts/make_man.py
    COMMENT "Making the manual page ${name}(${section})" VERBATIM)
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  list(APPEND NEP_MAN_FILES ${out})
endforeach()
add_custom_target(nep_man_pages ALL DEPENDS ${NEP_MAN_FILES})
