# The package the upgrade imports, generated into the programs' folder from its readable SQL
# source (package/), and the demo archive of `reportpack demo-db`.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/demo ${CMAKE_CURRENT_BINARY_DIR}/demo)

# The tool that writes the package with the project's own Recordset::save.
add_executable(make-upgrade-package ${CMAKE_CURRENT_LIST_DIR}/package/make_package.cpp)
target_link_libraries(make-upgrade-package PRIVATE reportpack::db reportpack::state)
# Kept out of the programs' folder: only the package belongs there.
set_target_properties(make-upgrade-package PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                      ${CMAKE_CURRENT_BINARY_DIR})
reportpack_warnings(make-upgrade-package)

# The same name as state::kUpgradePackageName; the tool refuses any other.
set(REPORTPACK_UPGRADE_PACKAGE "归档文件目录2016")
set(upgrade_package_schema ${PROJECT_SOURCE_DIR}/sql/schema.sqlite.sql)
set(upgrade_package_source ${CMAKE_CURRENT_LIST_DIR}/package/archive_catalogue_2016.sql)
set(upgrade_package_files)
foreach(ext RDA RDB RDC RDD)
  list(APPEND upgrade_package_files
       ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${REPORTPACK_UPGRADE_PACKAGE}.${ext})
endforeach()
add_custom_command(
  OUTPUT ${upgrade_package_files}
  COMMAND make-upgrade-package ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${REPORTPACK_UPGRADE_PACKAGE}
          ${upgrade_package_schema} ${upgrade_package_source}
  DEPENDS make-upgrade-package ${upgrade_package_schema} ${upgrade_package_source}
  COMMENT "Generating the upgrade package ${REPORTPACK_UPGRADE_PACKAGE}"
  VERBATIM)
add_custom_target(upgrade-package ALL DEPENDS ${upgrade_package_files})

include(GNUInstallDirs)
install(FILES ${upgrade_package_files} DESTINATION ${CMAKE_INSTALL_BINDIR})
