# What scripts/run.sh starts the client on, built with or without the tests:
# the local test service (web API with the demo account and one node), the
# settings seeder and the teller of the window's words for a missing file.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

set(service_dir ${PROJECT_SOURCE_DIR}/tests/pelmora_service)
add_library(pelmora_test_service_core STATIC
  ${service_dir}/test_service.cpp ${service_dir}/discovery_routes.cpp ${service_dir}/node_routes.cpp
  ${service_dir}/package_routes.cpp ${service_dir}/page_routes.cpp)
target_include_directories(pelmora_test_service_core PUBLIC
  ${service_dir} ${PROJECT_SOURCE_DIR}/tests/common ${PROJECT_SOURCE_DIR}/src/pelmora)
target_link_libraries(pelmora_test_service_core PUBLIC
  PkgConfig::CPP_HTTPLIB PkgConfig::OPENSSL PkgConfig::CRYPTOPP PkgConfig::TINYXML2 Threads::Threads)

add_executable(PelmoraTestService ${service_dir}/main.cpp)
target_link_libraries(PelmoraTestService PRIVATE pelmora_test_service_core)

add_executable(PelmoraSeed ${PROJECT_SOURCE_DIR}/tests/pelmora_app/seed_main.cpp)
target_link_libraries(PelmoraSeed PRIVATE pelmora_services)

# What the client's window says of a missing file, for the Debian root check.
add_executable(PelmoraSays ${PROJECT_SOURCE_DIR}/tests/pelmora_app/says_main.cpp)
target_link_libraries(PelmoraSays PRIVATE pelmora_app)
