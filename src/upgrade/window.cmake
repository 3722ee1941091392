# The upgrade window frmTest (a library, so that the tests drive the real window) and the
# program report-upgrade around it.
add_library(reportpack_upgradewindow STATIC frmtest.cpp frmtest.h)
add_library(reportpack::upgradewindow ALIAS reportpack_upgradewindow)
target_link_libraries(reportpack_upgradewindow
  PUBLIC reportpack::upgrade reportpack::services_ui Qt6::Widgets)
reportpack_warnings(reportpack_upgradewindow)

add_executable(report-upgrade main.cpp)
target_link_libraries(report-upgrade PRIVATE reportpack::upgradewindow reportpack::upgrade
                                             reportpack::services_ui Qt6::Widgets)
reportpack_warnings(report-upgrade)
# The build tree gets the install's runpath (the program's folder and the lib folder beside it)
# as it is: for the build tree CMake would pad its own runpath with empty entries, to make room
# for the install's, and the loader reads each empty entry as the current folder, so that a
# library put there would be loaded in place of the system's.
set_target_properties(report-upgrade PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
include(GNUInstallDirs)
install(TARGETS report-upgrade RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
