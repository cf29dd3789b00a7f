# The gPhoto2 driver through the real libgphoto2 (loaded at run time as the product loads it)
# against the simulated PTP/IP camera on loopback; every camera listens on a port of its own.
lumora_add_test(gphoto2_driver_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gphoto2_driver_test.cpp
  LIBS lumora_gphoto2 ptpip_sim ptpip_headers lumora_test_support brxcore
  LABELS threads)
