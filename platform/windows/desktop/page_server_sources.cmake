# The page server's sources: portable (Asio), so the Linux build compiles and tests them too.
set(QUILLON_PAGE_SERVER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/http_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bridge_message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/browser_launch.cpp)
