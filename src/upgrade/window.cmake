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
include(GNUInstallDirs)
install(TARGETS report-upgrade RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
