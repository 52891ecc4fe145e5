# cmake -DIN=compile_commands.json -DOUT=dir/compile_commands.json -P ClangCompileCommands.cmake
# Copies the compile commands without the options only gcc knows, so clang tools can read them.
file(READ ${IN} commands)
foreach(option -mtls-dialect=gnu2)
  string(REPLACE " ${option}" "" commands "${commands}")
endforeach()
file(WRITE ${OUT} "${commands}")
