# cmake -DROOT=FOLDER -DNAMES=A,B,... -P testhomes.cmake: empties FOLDER and makes in it one
# empty home for each test, for tests/CMakeLists.txt's fixture test-homes, with the runtime
# folder (XDG_RUNTIME_DIR) that Qt wants there and private (mode 0700).
file(REMOVE_RECURSE ${ROOT})
string(REPLACE "," ";" names "${NAMES}")
foreach(name IN LISTS names)
  file(MAKE_DIRECTORY ${ROOT}/${name}/runtime)
  file(CHMOD ${ROOT}/${name}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endforeach()
