# Test-only drivers (not shipped).
add_executable(qzconv tests/tools/qzconv.cpp)
target_link_libraries(qzconv PRIVATE qzlib)
