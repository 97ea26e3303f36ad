# main_road_member: one member's copy of the program, driven through its views by the main road
# scenario (its test and its benchmark start two of them). Included by tests/ and by bench/, whose
# builds are separate (and may be one).
if(TARGET main_road_member)
  return()
endif()
add_executable(main_road_member
  ${CMAKE_SOURCE_DIR}/tests/main_road/member_main.cpp
  ${CMAKE_SOURCE_DIR}/tests/main_road/member_app.cpp
  ${CMAKE_SOURCE_DIR}/tests/main_road/member_sweep.cpp
  ${CMAKE_SOURCE_DIR}/tests/main_road/member_two_machines.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/qml_harness.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/file_dialog_driver.cpp)
target_include_directories(main_road_member PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(main_road_member PRIVATE MAROVINE_TEST_QML_DIR="${MAROVINE_QML_DIR}"
  MAROVINE_TEST_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
target_link_libraries(main_road_member PRIVATE marovine_host_lib marovine_app marovine_backend
  Qt6::Quick Qt6::Test marovine_warnings)
add_dependencies(main_road_member marovine_app marovine_appplugin)
