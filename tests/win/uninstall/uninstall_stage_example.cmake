# cmake -DSOURCE=<examples/hello/nep.toml> -DTARGET=<stage/nep.toml> -P this
# The example's manifest, which asks for the uninstaller, under a name of
# its own ("Hello Packed": the application, its shortcut and its registry
# key), so that its installation does not meet the one of the example's
# own end-to-end test in the same Wine prefix.
file(READ "${SOURCE}" manifest)
foreach(piece "uninstaller = true\n" "name = \"Hello\"\n" "\\Hello'\n")
  string(FIND "${manifest}" "${piece}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${SOURCE}: no ${piece}")
  endif()
endforeach()
string(REPLACE "name = \"Hello\"\n" "name = \"Hello Packed\"\n" manifest "${manifest}")
string(REPLACE "\\Hello'\n" "\\Hello Packed'\n" manifest "${manifest}")
file(WRITE "${TARGET}" "${manifest}")
