# The program's folders are libraries stacked in layers. A layer sees its own folder and, through
# the libraries it links, the folders below it; nothing else. Each layer's include path is a small
# view in the build tree that holds only a link to its own folder, so an include that runs the
# wrong way (a lower folder including a higher one) does not compile.

# Compile options of every layer and test program: warnings, and errors for them when asked.
add_library(quillon_build_flags INTERFACE)
# GCC 12 warns that Asio's coroutine frames are freed by a mismatched operator delete; the frames'
# own allocator pairs them correctly, so that one warning is off.
target_compile_options(quillon_build_flags INTERFACE -Wall -Wextra -Wno-mismatched-new-delete
                                                     $<$<BOOL:${QUILLON_WERROR}>:-Werror>)
# QUILLON_SANITIZE: every layer, test and tool runs under AddressSanitizer and UBSan; undefined
# behaviour stops the program (no recovery), so a finding fails its test whatever the environment.
# QUILLON_BUILD_FUZZ: the layers are also instrumented for libFuzzer's coverage; only the fuzz
# targets link libFuzzer itself.
if(QUILLON_SANITIZE OR QUILLON_BUILD_FUZZ)
  # No vptr check: libstdc++'s template code is shared with libraries built without it (WebKit's
  # JavaScriptCore releases its shared pointers through our copy), which the check takes for
  # objects of the wrong type.
  set(quillon_sanitizers -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined)
  target_compile_options(quillon_build_flags INTERFACE ${quillon_sanitizers} -fno-omit-frame-pointer)
  target_link_options(quillon_build_flags INTERFACE ${quillon_sanitizers})
  # With the sanitizers' instrumentation GCC's flow analysis loses track of what the standard
  # library initialises (std::regex's states, for one) and reports it as maybe uninitialised.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(quillon_build_flags INTERFACE -Wno-maybe-uninitialized)
  endif()
endif()
if(QUILLON_BUILD_FUZZ)
  # Line tables are all a fuzzer's stack traces need, and compile far faster than full debug data.
  target_compile_options(quillon_build_flags INTERFACE -fsanitize=fuzzer-no-link -gline-tables-only)
endif()

# quillon_layer(NAME [FOLDER folder] SOURCES … [DEPENDS lower layers …] [PUBLIC_LIBS …] [PRIVATE_LIBS …])
# defines the library quillon_NAME from FOLDER (default: NAME).
function(quillon_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOLDER" "SOURCES;DEPENDS;PUBLIC_LIBS;PRIVATE_LIBS")
  set(folder ${name})
  if(arg_FOLDER)
    set(folder ${arg_FOLDER})
  endif()
  set(view ${PROJECT_BINARY_DIR}/layers/${name})
  get_filename_component(view_parent ${view}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${view_parent})
  if(NOT EXISTS ${view}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
  endif()

  list(TRANSFORM arg_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/${folder}/)
  add_library(quillon_${name} STATIC ${arg_SOURCES})
  target_include_directories(quillon_${name} PUBLIC ${view})
  list(TRANSFORM arg_DEPENDS PREPEND quillon_)
  target_link_libraries(quillon_${name} PUBLIC ${arg_DEPENDS} ${arg_PUBLIC_LIBS}
                                        PRIVATE quillon_build_flags ${arg_PRIVATE_LIBS})
endfunction()
