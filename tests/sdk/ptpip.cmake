# The simulated PTP/IP camera, driven through libgphoto2's own PTP driver on loopback, and the
# gphoto2 tool against lumora-ptpcam-sim. Each camera listens on a port of its own (port 0), so
# the suite runs beside any other.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GPHOTO2 REQUIRED IMPORTED_TARGET libgphoto2)
lumora_add_test(ptpip_sim_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ptpip_sim_test.cpp
  LIBS ptpip_sim ptpip_headers lumora_rawkit lumora_test_support brxcore PkgConfig::GPHOTO2
  LABELS threads)
add_dependencies(ptpip_sim_test lumora-ptpcam-sim)
